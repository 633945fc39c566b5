// What the program prints instead of its dialogue when asked on the command line: a usage
// text for "--help" and its version for "--version", each only as the sole argument.
#pragma once

// Prints the text asked for on the console and gives true; false for any other command line,
// which changes nothing.
bool ShowInformationAsked(int argumentCount, char** arguments);
