// What the program prints instead of its dialogue when asked on the command line: a usage
// text for "--help" and its version for "--version", each only as the sole argument.
#pragma once

// Prints the text asked for on standard output: Shown, or NotWritten when the write failed,
// which is told on standard error; NotAsked for any other command line, which changes nothing.
enum class InformationShown { NotAsked, Shown, NotWritten };
InformationShown ShowInformationAsked(int argumentCount, char** arguments);
