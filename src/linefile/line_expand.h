// The fast lane of the copy: runs of lines that end with a lone LF, hold no CR or Ctrl-Z and
// have at most 255 bytes, copied 32 or 16 input bytes at a time (AVX-512, AVX2 or SSSE3) with
// CR put in front of each LF.
// This is what the line-by-line copy makes of such lines; the copy takes everything else
// (CR, Ctrl-Z, long lines, the end of a block) by the line-end rule (line_ends.h).
#pragma once

#include <cstddef>

struct ExpandedLines {
  const char* InputEnd;   // the input right behind the last line copied (from when none was)
  char* OutputEnd;        // the output right behind its CR LF
};

// The ways the lane can run: the widest this processor has is the one used.
enum class Lane {
  Expanding,  // 32 bytes a step, a step with more than one LF by one byte expansion (AVX-512 VBMI2)
  Wide,    // 32 bytes a step (AVX2)
  Narrow,  // 16 bytes a step (SSSE3)
  None,    // no lane: every line goes by the line-by-line rules
};
Lane WidestLane();

// How far before outputEnd the lanes may scribble beyond the lines they copied.
inline constexpr std::size_t LaneScribble = 80;

// Copies whole lines from [from, last), last being the block's last data byte, into to. The
// output never reaches outputEnd, and up to LaneScribble bytes before it may be scribbled on
// beyond the copied lines. What follows the last LF taken (a Ctrl-Z that ends the text, say) is
// the caller's to judge.
ExpandedLines ExpandLineFeeds(const char* from, const char* last, char* to, const char* outputEnd,
                              Lane lane = WidestLane());
