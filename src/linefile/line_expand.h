// The fast lane of the copy: runs of lines that end with a lone LF, hold no CR or Ctrl-Z and
// have at most 255 bytes, copied 16 input bytes at a time with CR put in front of each LF.
// This is what the line-by-line copy makes of such lines; the copy hands everything else
// (CR, Ctrl-Z, long lines, the end of a block) to the line-by-line rules.
#pragma once

#include <cstddef>

struct ExpandedLines {
  const char* InputEnd;   // the input right behind the last line copied (from when none was)
  char* OutputEnd;        // the output right behind its CR LF
  const char* LastLine;   // the last line copied, for the line buffer; nullptr when none was
  std::size_t LastLength;
};

// Copies whole lines from [from, last), last being the block's last data byte, into to. The
// output never reaches outputEnd, and up to 48 bytes before it may be scribbled on beyond the
// copied lines. A line whose LF is followed by a Ctrl-Z is left to the line-by-line rules,
// which end the text there.
ExpandedLines ExpandLineFeeds(const char* from, const char* last, char* to, const char* outputEnd);
