#include "run/information.h"

#include <string_view>

#include "platform/console/console.h"

namespace {

constexpr std::string_view Usage[] = {
    "Usage: quirnel",
    "       quirnel --help | --version",
    "",
    "Quirnel joins plain-text files into one. It asks two questions: the name of the",
    "output file, and an input path whose last part may hold the wildcards * (any run",
    "of bytes) and ? (one byte). It then copies every matching plain file into the",
    "output line by line, with CR LF line ends, lines cut to 255 bytes and a line",
    "holding one space after each file.",
    "",
    "To script it, give the two answers as lines on standard input:",
    "  printf 'all.merged\\n*.txt\\n' | quirnel",
    "",
    "Exit status: 0 when the run completed or the console was closed at a prompt,",
    "216 when a failure ended it, 218 when its memory could not be reserved.",
    "",
    "The manual page tells the whole story: man quirnel",
};

constexpr std::string_view Version[] = {
    "quirnel " QUIRNEL_VERSION,
    "Copyright (c) the Quirnel authors; all rights reserved.",
};

template <std::size_t Rows>
void WriteRows(const std::string_view (&rows)[Rows]) {
  for (const std::string_view row : rows) {
    platform::WRITESTR(row);
    platform::WRITELF();
  }
}

}  // namespace

bool ShowInformationAsked(int argumentCount, char** arguments) {
  if (argumentCount != 2) return false;
  const std::string_view asked = arguments[1];
  if (asked == "--help") {
    WriteRows(Usage);
    return true;
  }
  if (asked == "--version") {
    WriteRows(Version);
    return true;
  }
  return false;
}
