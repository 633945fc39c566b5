// The merge run: the dialogue in the console and the merge loop. It asks for the output
// file's name and an input pattern, creates the output, copies each match line by line into
// it with a line holding one space after each file, announces each file as it loads it, and
// names the output at the end. Every failure travels to the trap; nothing here catches one.
#pragma once

void MergeRun();
