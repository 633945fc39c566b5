#include "linefile/line_expand.h"

#include <array>
#include <cstdint>

#include "linefile/line_scan.h"
#include "platform/short_text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

// The longest line that the fast lane copies whole.
constexpr std::size_t LongestLine = ShortText::Capacity;
// What a step may write: its 8-byte quarters, each with a CR per LF, each stored as 16 bytes.
constexpr std::size_t StepOutputRoom = 48;
constexpr std::size_t WideStepOutputRoom = 80;

const char* PreviousLineFeed(const char* from, const char* before) {
  while (before > from) {
    if (*--before == LineFeed) return before;
  }
  return nullptr;
}

// The line that ends with the LF right before end, for the line buffer.
ExpandedLines WithLastLine(const char* from, const char* end, char* outputEnd) {
  const char* before = PreviousLineFeed(from, end - 1);
  const char* start = before == nullptr ? from : before + 1;
  return {end, outputEnd, start, static_cast<std::size_t>(end - 1 - start)};
}

// The last line that the lane copied ends right before a Ctrl-Z: SkipLine would meet it and
// end the text, so that line goes back to the line-by-line rules.
ExpandedLines GiveBackLastLine(const char* from, const ExpandedLines& lines) {
  char* outputEnd = lines.OutputEnd - (lines.LastLength + 2);
  if (lines.LastLine == from) return {from, outputEnd, nullptr, 0};
  return WithLastLine(from, lines.LastLine, outputEnd);
}

// What a lane has copied so far: whole lines up to InputEnd (their CR LF ends at CopiedEnd),
// and the length of the line that is not ended yet.
struct LaneProgress {
  const char* InputEnd;
  char* CopiedEnd;
  std::size_t LineSoFar = 0;

  // A step of width bytes without an LF: false once the open line is too long.
  bool ExtendLine(std::size_t width) { return (LineSoFar += width) <= LongestLine; }
  // A step with LFs: false when the line that its first LF ends is too long.
  bool EndsLineInTime(unsigned feeds) const {
    return LineSoFar + static_cast<std::size_t>(__builtin_ctz(feeds)) <= LongestLine;
  }
  // The step of width bytes at at, copied up to to: its lines up to its last LF are taken.
  void TakeLines(const char* at, unsigned feeds, int width, char* to) {
    const int lastFeed = 31 - __builtin_clz(feeds);
    LineSoFar = static_cast<std::size_t>(width - 1 - lastFeed);
    InputEnd = at + lastFeed + 1;
    CopiedEnd = to - LineSoFar;
  }
};

// What the lane copied, with the last line for the line buffer.
ExpandedLines FinishLane(const char* from, const LaneProgress& progress) {
  if (progress.InputEnd == from) return {from, progress.CopiedEnd, nullptr, 0};
  const ExpandedLines lines = WithLastLine(from, progress.InputEnd, progress.CopiedEnd);
  return *progress.InputEnd == EndOfText ? GiveBackLastLine(from, lines) : lines;
}

// For each pattern of LFs in 8 bytes: the byte order that puts a CR (lane 8) in front of each.
constexpr auto ExpansionTable = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    std::size_t out = 0;
    for (std::uint8_t lane = 0; lane < 8; ++lane) {
      if (pattern & (1u << lane)) table[pattern][out++] = 8;
      table[pattern][out++] = lane;
    }
    while (out < 16) table[pattern][out++] = 0x80;
  }
  return table;
}();

__attribute__((target("ssse3,popcnt"))) char* ExpandHalf(__m128i half, unsigned pattern, char* to) {
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ExpansionTable[pattern].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(half, order));
  return to + 8 + __builtin_popcount(pattern);
}

__attribute__((target("ssse3,popcnt"))) ExpandedLines ExpandWithShuffles(const char* from, const char* last, char* to,
                                                                       const char* outputEnd) {
  const __m128i lineFeeds = _mm_set1_epi8(LineFeed);
  const __m128i carriageReturns = _mm_set1_epi8(CarriageReturn);
  const __m128i endsOfText = _mm_set1_epi8(EndOfText);
  LaneProgress progress{from, to};
  for (const char* at = from; at + 16 <= last && to + StepOutputRoom <= outputEnd; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
    const auto others = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturns), _mm_cmpeq_epi8(bytes, endsOfText))));
    if (others != 0) break;
    if (feeds == 0) {
      if (!progress.ExtendLine(16)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      to += 16;
      continue;
    }
    if (!progress.EndsLineInTime(feeds)) break;
    to = ExpandHalf(_mm_unpacklo_epi64(bytes, carriageReturns), feeds & 0xFF, to);
    to = ExpandHalf(_mm_unpackhi_epi64(bytes, carriageReturns), feeds >> 8, to);
    progress.TakeLines(at, feeds, 16, to);
  }
  return FinishLane(from, progress);
}

// The same 32 bytes a step.
__attribute__((target("avx2,popcnt"))) ExpandedLines ExpandWideWithShuffles(const char* from, const char* last, char* to,
                                                                          const char* outputEnd) {
  const __m256i lineFeeds = _mm256_set1_epi8(LineFeed);
  const __m256i carriageReturns = _mm256_set1_epi8(CarriageReturn);
  const __m256i endsOfText = _mm256_set1_epi8(EndOfText);
  const __m128i returnsToInsert = _mm_set1_epi8(CarriageReturn);
  LaneProgress progress{from, to};
  for (const char* at = from; at + 32 <= last && to + WideStepOutputRoom <= outputEnd; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const auto feeds = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lineFeeds)));
    const auto others = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, carriageReturns), _mm256_cmpeq_epi8(bytes, endsOfText))));
    if (others != 0) break;
    if (feeds == 0) {
      if (!progress.ExtendLine(32)) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
      to += 32;
      continue;
    }
    if (!progress.EndsLineInTime(feeds)) break;
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    to = ExpandHalf(_mm_unpacklo_epi64(low, returnsToInsert), feeds & 0xFF, to);
    to = ExpandHalf(_mm_unpackhi_epi64(low, returnsToInsert), (feeds >> 8) & 0xFF, to);
    to = ExpandHalf(_mm_unpacklo_epi64(high, returnsToInsert), (feeds >> 16) & 0xFF, to);
    to = ExpandHalf(_mm_unpackhi_epi64(high, returnsToInsert), feeds >> 24, to);
    progress.TakeLines(at, feeds, 32, to);
  }
  return FinishLane(from, progress);
}

#endif

}  // namespace

Lane WidestLane() {
#if defined(__x86_64__)
  static const Lane widest = !__builtin_cpu_supports("popcnt")  ? Lane::None
                             : __builtin_cpu_supports("avx2")   ? Lane::Wide
                             : __builtin_cpu_supports("ssse3")  ? Lane::Narrow
                                                                : Lane::None;
  return widest;
#else
  return Lane::None;
#endif
}

ExpandedLines ExpandLineFeeds(const char* from, const char* last, char* to, const char* outputEnd, Lane lane) {
#if defined(__x86_64__)
  if (lane == Lane::Wide) return ExpandWideWithShuffles(from, last, to, outputEnd);
  if (lane == Lane::Narrow) return ExpandWithShuffles(from, last, to, outputEnd);
#endif
  return {from, to, nullptr, 0};
}
