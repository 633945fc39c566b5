// Fuzzes the merge's copy loop on real files against a plain model of the copy rules: every
// output byte must be the model's.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "report/memory_pool.h"

namespace {

// The copy rules, one byte at a time: a line's text runs up to CR, LF or Ctrl-Z and keeps
// its first 255 bytes; one line end is CR LF, a lone CR or a lone LF; a Ctrl-Z ends the
// text; every line is written with CR LF, and there is always at least one.
std::string Model(const std::string& input) {
  std::string output;
  std::size_t at = 0;
  bool ended = false;
  do {
    std::string text;
    while (at < input.size() && input[at] != '\r' && input[at] != '\n' && input[at] != '\x1a') {
      if (text.size() < 255) text.push_back(input[at]);
      ++at;
    }
    if (at < input.size() && input[at] == '\r') {
      ++at;
      if (at < input.size() && input[at] == '\n') ++at;
    } else if (at < input.size() && input[at] == '\n') {
      ++at;
    }
    ended = at == input.size() || input[at] == '\x1a';
    output += text + "\r\n";
  } while (!ended);
  return output;
}

std::string Directory() {
  static const std::string made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quirnel-fuzz-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return made;
}

std::string Copy(const std::string& input) {
  const std::string inPath = Directory() + "/in";
  const std::string outPath = Directory() + "/out";
  std::ofstream(inPath, std::ios::binary | std::ios::trunc) << input;
  LineFile in;
  LineFile out;
  ShortText line;
  BindLineFile(in, inPath.c_str());
  OpenForReading(in);
  BindLineFile(out, outPath.c_str());
  OpenForWriting(out);
  CopyLines(in, out, line);
  CloseLineFile(in);
  CloseLineFile(out);
  std::ifstream copied(outPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(copied), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RaiseIOFailures = true;
  return ReserveMemoryPool() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string expected = Model(input);
  if (Copy(input) != expected) {
    std::fprintf(stderr, "the copy differs from the model for %zu input bytes\n", size);
    abort();
  }
  return 0;
}
