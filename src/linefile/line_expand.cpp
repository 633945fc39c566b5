#include "linefile/line_expand.h"

#include <array>
#include <cstdint>

#include "linefile/line_ends.h"
#include "shared/short_text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

// The longest line that the fast lane copies whole.
constexpr std::size_t LongestLine = ShortText::Capacity;
// The input bytes of one step of each lane.
constexpr std::size_t NarrowStep = 16;
constexpr std::size_t WideStep = 32;
// What a step may read: its own bytes and, for the move from its LF on, up to a step more.
constexpr std::size_t StepInputReach(std::size_t step) { return 2 * step; }
// What a step may write, kept to whole 16-byte stores: by its 8-byte parts, 16 bytes from each
// part's output (twice the step at most); with one LF at most, the step from its start and
// again from behind the CR, which without an LF lands one byte behind the step's output.
constexpr std::size_t LongestStepWrite(std::size_t step) { return 2 * step + 1; }
constexpr std::size_t StepOutputRoom(std::size_t step) { return (LongestStepWrite(step) + 15) / 16 * 16; }
constexpr std::size_t NarrowStepInputReach = StepInputReach(NarrowStep);
constexpr std::size_t WideStepInputReach = StepInputReach(WideStep);
constexpr std::size_t NarrowStepOutputRoom = StepOutputRoom(NarrowStep);
constexpr std::size_t WideStepOutputRoom = StepOutputRoom(WideStep);
static_assert(WideStepOutputRoom <= LaneScribble, "the lanes write no further than their header says");

const char* PreviousLineFeed(const char* from, const char* before) {
  while (before > from) {
    if (*--before == LineFeed) return before;
  }
  return nullptr;
}

// Where a lane stands after its steps: At in the input and To in the output, with the count of
// the latest steps that held no LF. The bytes of the line not ended yet are already copied as
// they are, so the whole lines end right behind the last LF before At, and as many bytes
// before To as that LF lies before At.
struct LaneProgress {
  const char* At;
  char* To;
  std::size_t StepsWithoutFeed = 0;

  // True while an LF in the next step of width bytes surely ends a line of at most 255 bytes.
  // The open line began in the last step that held an LF (or where the lane began), so with
  // the rest of that step, the steps since and the next step's bytes before its LF it has at
  // most (StepsWithoutFeed + 2) * width - 2 bytes. Counting steps costs far less than keeping
  // the line's length; the price is that lines of 224 bytes or more may go to the
  // line-by-line rules although they would fit.
  bool EndsLinesInTime(std::size_t width) const { return (StepsWithoutFeed + 2) * width - 2 <= LongestLine; }
  // A step of width bytes copied up to to. Without a branch: whether a step holds an LF is
  // a coin toss on typical text, and a mispredicted branch costs more than the step itself.
  void Advance(std::size_t width, unsigned feeds, char* to) {
    At += width;
    To = to;
    const std::size_t lineGoesOn = -static_cast<std::size_t>(feeds == 0);
    StepsWithoutFeed = (StepsWithoutFeed + 1) & lineGoesOn;
  }
};

// The position of the first LF in a step of width bytes, or width when there is none.
unsigned FirstFeed(unsigned feeds, int width) {
  return static_cast<unsigned>(__builtin_ctzll(feeds | (1ull << width)));
}

// What the lane copied: the lines up to the last LF before where it stands.
ExpandedLines FinishLane(const char* from, const LaneProgress& progress) {
  const char* lastFeed = PreviousLineFeed(from, progress.At);
  const char* inputEnd = lastFeed == nullptr ? from : lastFeed + 1;
  return {inputEnd, progress.To - (progress.At - inputEnd)};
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

// A step of 16 bytes with one LF at most, with two moves and a CR as the wide lane's below.
__attribute__((target("ssse3,popcnt"))) char* ExpandNarrowStepWithOneFeed(__m128i bytes, const char* at,
                                                                         unsigned feeds, char* to) {
  const unsigned feed = FirstFeed(feeds, NarrowStep);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
  to[feed] = CarriageReturn;
  const char* fromFeed = at + (feed & (NarrowStep - 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + feed + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(fromFeed)));
  return to + NarrowStep + (feeds != 0);
}

// 16 bytes a step: a step with one LF at most goes with two moves, any other by its halves.
__attribute__((target("ssse3,popcnt"))) ExpandedLines ExpandNarrowLane(const char* from, const char* last, char* to,
                                                                     const char* outputEnd) {
  const __m128i lineFeeds = _mm_set1_epi8(LineFeed);
  const __m128i carriageReturns = _mm_set1_epi8(CarriageReturn);
  const __m128i endsOfText = _mm_set1_epi8(EndOfText);
  LaneProgress progress{from, to};
  while (progress.At + NarrowStepInputReach <= last && progress.To + NarrowStepOutputRoom <= outputEnd) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(progress.At));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
    const auto others = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturns), _mm_cmpeq_epi8(bytes, endsOfText))));
    if (others != 0 || !progress.EndsLinesInTime(NarrowStep)) break;
    char* to = progress.To;
    if ((feeds & (feeds - 1)) == 0) {
      to = ExpandNarrowStepWithOneFeed(bytes, progress.At, feeds, to);
    } else {
      to = ExpandHalf(_mm_unpacklo_epi64(bytes, carriageReturns), feeds & 0xFF, to);
      to = ExpandHalf(_mm_unpackhi_epi64(bytes, carriageReturns), feeds >> 8, to);
    }
    progress.Advance(NarrowStep, feeds, to);
  }
  return FinishLane(from, progress);
}

// A step of 32 bytes with one LF at most: the bytes before the LF, a CR and the bytes from the
// LF on, each put with one move. Without an LF the CR and the second move land behind the
// step's output, where the next step's moves overwrite them.
__attribute__((target("avx2,popcnt"))) char* ExpandWideStepWithOneFeed(__m256i bytes, const char* at, unsigned feeds,
                                                                       char* to) {
  const unsigned feed = FirstFeed(feeds, WideStep);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
  to[feed] = CarriageReturn;
  const char* fromFeed = at + (feed & (WideStep - 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + feed + 1),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fromFeed)));
  return to + WideStep + (feeds != 0);
}

// A step of 32 bytes with any LFs, by its four 8-byte quarters.
__attribute__((target("avx2,popcnt"))) char* ExpandQuarters(__m256i bytes, unsigned feeds, char* to) {
  const __m128i returnsToInsert = _mm_set1_epi8(CarriageReturn);
  const __m128i low = _mm256_castsi256_si128(bytes);
  const __m128i high = _mm256_extracti128_si256(bytes, 1);
  to = ExpandHalf(_mm_unpacklo_epi64(low, returnsToInsert), feeds & 0xFF, to);
  to = ExpandHalf(_mm_unpackhi_epi64(low, returnsToInsert), (feeds >> 8) & 0xFF, to);
  to = ExpandHalf(_mm_unpacklo_epi64(high, returnsToInsert), (feeds >> 16) & 0xFF, to);
  return ExpandHalf(_mm_unpackhi_epi64(high, returnsToInsert), feeds >> 24, to);
}

// 32 bytes a step: a step with one LF at most goes with two moves, any other by ManyFeeds.
// Inlined into each lane, so that it is built for that lane's instructions.
template <char* (*ManyFeeds)(__m256i bytes, unsigned feeds, char* to)>
__attribute__((target("avx2,popcnt"), always_inline)) inline ExpandedLines WideSteps(const char* from, const char* last,
                                                                                   char* to, const char* outputEnd) {
  const __m256i lineFeeds = _mm256_set1_epi8(LineFeed);
  const __m256i carriageReturns = _mm256_set1_epi8(CarriageReturn);
  const __m256i endsOfText = _mm256_set1_epi8(EndOfText);
  LaneProgress progress{from, to};
  while (progress.At + WideStepInputReach <= last && progress.To + WideStepOutputRoom <= outputEnd) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(progress.At));
    const auto feeds = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lineFeeds)));
    const auto others = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, carriageReturns), _mm256_cmpeq_epi8(bytes, endsOfText))));
    if (others != 0 || !progress.EndsLinesInTime(WideStep)) break;
    char* const to = (feeds & (feeds - 1)) == 0 ? ExpandWideStepWithOneFeed(bytes, progress.At, feeds, progress.To)
                                                : ManyFeeds(bytes, feeds, progress.To);
    progress.Advance(WideStep, feeds, to);
  }
  return FinishLane(from, progress);
}

// The wide lane: a step of more than one LF by quarters.
__attribute__((target("avx2,popcnt"))) ExpandedLines ExpandWideLane(const char* from, const char* last, char* to,
                                                                  const char* outputEnd) {
  return WideSteps<ExpandQuarters>(from, last, to, outputEnd);
}

// The output places of a step's 32 bytes when a CR goes in front of each LF, one bit a place:
// 1 for a byte of the step, 0 for a CR. Each byte first gets a pair of bits, the low one for a
// CR in front of it (set for an LF), the high one for the byte itself; squeezing out the pairs'
// unset low bits leaves the places in order.
__attribute__((target("bmi2"))) std::uint64_t BytePlaces(std::uint32_t feeds) {
  constexpr std::uint64_t ByteBits = 0xAAAAAAAAAAAAAAAA;
  return _pext_u64(ByteBits, _pdep_u64(feeds, ~ByteBits) | ByteBits);
}

// A step of 32 bytes with any LFs, with one expansion: the step's bytes go to their places and
// a CR into each place between them. Its one 64-byte store, twice the step, stays inside the
// wide step's output room.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"))) char* ExpandStep(__m256i bytes, unsigned feeds,
                                                                                  char* to) {
  // The expansion takes its 32 bytes from the low half alone: the high half is never read.
  const __m512i step = _mm512_castsi256_si512(bytes);
  _mm512_storeu_si512(to, _mm512_mask_expand_epi8(_mm512_set1_epi8(CarriageReturn), BytePlaces(feeds), step));
  return to + WideStep + __builtin_popcount(feeds);
}

// The expanding lane: the wide lane with one expansion for a step of more than one LF.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi2,popcnt"))) ExpandedLines ExpandingLane(
    const char* from, const char* last, char* to, const char* outputEnd) {
  return WideSteps<ExpandStep>(from, last, to, outputEnd);
}

bool SupportsExpandingLane() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
}

#endif

}  // namespace

Lane WidestLane() {
#if defined(__x86_64__)
  static const Lane widest = !__builtin_cpu_supports("popcnt")  ? Lane::None
                             : SupportsExpandingLane()          ? Lane::Expanding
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
  if (lane == Lane::Expanding) return ExpandingLane(from, last, to, outputEnd);
  if (lane == Lane::Wide) return ExpandWideLane(from, last, to, outputEnd);
  if (lane == Lane::Narrow) return ExpandNarrowLane(from, last, to, outputEnd);
#endif
  return {from, to};
}
