// The inputs of a benchmark program: the names on its command line from first on, or, after
// "--from LIST", the names in the file LIST, each ended by a NUL byte (more names than a
// command line holds).
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::string> InputNames(int argc, char** argv, int first) {
  if (argc == first + 2 && std::string(argv[first]) == "--from") {
    std::ifstream list(argv[first + 1], std::ios::binary);
    const std::string names((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    std::vector<std::string> found;
    for (std::size_t start = 0, end; (end = names.find('\0', start)) != std::string::npos; start = end + 1) {
      found.push_back(names.substr(start, end - start));
    }
    return found;
  }
  return std::vector<std::string>(argv + first, argv + argc);
}
