// The run-time start-up: what must be in place before the trap is armed.
#pragma once

// In this order: the standard streams (a closed one is put on /dev/null), the end-of-run
// chain, the floating-point unit reset, one bell when an argument holds a redirection
// character ('|', '>' or '<'; arguments are otherwise not read), the frames of the message
// boxes, the memory pool (which ends the run with the report for 218 when it cannot be
// reserved, in a box with the frame chosen), the console, whose closing at a prompt ends the
// run with status 0, and the process's signal handling, which gives the terminal back through
// the console.
void StartRunTime(int argumentCount, char** arguments);

// Arms the trap and performs run inside it. A completed run disarms the trap and ends with
// status 0; a failure that reaches the trap disarms it and is reported (status 216).
[[noreturn]] void RunInTrap(void (*run)());
