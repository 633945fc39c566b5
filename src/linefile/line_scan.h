// The scan for the bytes that stop a line's text (line_ends.h). It runs over every byte that
// Quirnel copies and looks at 16 bytes per step.
#pragma once

#include <cstddef>

// The scanner reads aligned chunks of this many bytes: a buffer it scans starts on such a
// boundary and holds whole chunks (the memory pool's blocks do; opening a line file checks).
inline constexpr std::size_t ScanAlignment = 16;

// The first CR, LF or Ctrl-Z in [begin, end), or end when there is none.
const char* FindLineStop(const char* begin, const char* end);

// The stop bytes of [begin, end), one after the other, 16 bytes at a time. The buffer that
// holds them must start on a 16-byte boundary and have a multiple of 16 bytes, so that the
// chunks read around begin and end stay inside it.
class LineStopScanner {
 public:
  LineStopScanner(const char* begin, const char* end);
  // The next stop byte, or end when there is none.
  const char* Next();

 private:
  const char* chunk_;
  const char* end_;
  unsigned mask_;
};
