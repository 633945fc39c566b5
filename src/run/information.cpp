/*
 * Matches the sole argument against two fixed words and hands the table of rows that belongs to it
 * to WriteRows. That joins the rows in one stack buffer and writes them with a single call, so the
 * write has one outcome, which becomes the result given to the caller.
 */
#include "run/information.h"

#include <string_view>

#include "platform/codes.h"
#include "platform/standard_streams.h"

namespace {

// WriteRows takes the row count from the array's type, so a row can be added without keeping a
// count, as long as the whole text fits TextRoom. The doubled backslashes print as single ones,
// for the shell's printf to interpret.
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
    "Copyright (c) 2026 the Quirnel authors",
    "Released under the MIT licence (Expat): you may use, copy, change and pass it on,",
    "with no warranty. Its whole text is installed as",
    "  " QUIRNEL_LICENCE_FILE,
    "and is the LICENSE file beside the sources.",
};

constexpr std::string_view WriteErrorText = "quirnel: write error: ";

// Room for the longest text, its rows ended.
constexpr std::size_t TextRoom = 2048;

// The rows as one text, written at once; a failed write is told on standard error, as the
// standard tools tell it.
template <std::size_t Rows>
InformationShown WriteRows(const std::string_view (&rows)[Rows]) {
  char text[TextRoom];
  std::size_t length = 0;
  for (const std::string_view row : rows) {
    // One byte is held back for the row's line feed. "Usage: quirnel" fills bytes 0 to 13, its
    // line feed goes to 14 and the next row starts at 15; an empty row adds its line feed alone.
    length += row.copy(text + length, TextRoom - length - 1);
    text[length++] = '\n';
  }
  const platform::Outcome written = platform::WriteStandardOutput({text, length});
  if (written.Status == platform::Success) return InformationShown::Shown;
  const std::string_view reason = written.Reason;
  // The unwritten text is given up and its buffer used again: the lead takes 22 bytes, which
  // leaves the reason at most 2025 before the line feed.
  length = WriteErrorText.copy(text, WriteErrorText.size());
  length += reason.copy(text + length, TextRoom - length - 1);
  text[length++] = '\n';
  platform::WriteStandardError({text, length});
  return InformationShown::NotWritten;
}

}  // namespace

InformationShown ShowInformationAsked(int argumentCount, char** arguments) {
  // The count includes the program's name, so 2 means exactly one argument, and arguments[1] is
  // read only after this test.
  if (argumentCount != 2) return InformationShown::NotAsked;
  const std::string_view asked = arguments[1];
  if (asked == "--help") return WriteRows(Usage);
  if (asked == "--version") return WriteRows(Version);
  return InformationShown::NotAsked;
}
