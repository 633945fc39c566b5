// The process: its floating-point environment and its end.
#pragma once

#include <cstdint>

namespace platform {

// All floating-point exceptions masked, round to nearest.
void ResetFloatingPoint();

// Ends the process with the status, the console flushed, the terminal and the space reserved
// for files being written given back.
[[noreturn]] void ExitProcess(std::uint32_t status);

}  // namespace platform
