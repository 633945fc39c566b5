// Text for the benchmarks: whole lines of random lowercase letters, 0 to longest bytes each,
// ended by LF, until there are at least size bytes. The same seed gives the same text.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string RandomLines(std::size_t size, int longest, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(0, longest);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string lines;
  lines.reserve(size + static_cast<std::size_t>(longest) + 1);
  while (lines.size() < size) {
    for (int n = length(random); n > 0; --n) lines.push_back(static_cast<char>(letter(random)));
    lines.push_back('\n');
  }
  return lines;
}
