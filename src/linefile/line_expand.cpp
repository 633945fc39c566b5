#include "linefile/line_expand.h"

#include <array>
#include <cstdint>

#include "linefile/line_ends.h"
#include "linefile/stop_bytes.h"
#include "shared/short_text.h"

namespace {

#if defined(__x86_64__)

// The longest line that the fast lane copies whole.
constexpr std::size_t LongestLine = ShortText::Capacity;
// What a step of width bytes may read: its own bytes and, for the move from its LF on, up to a
// step more.
constexpr std::size_t StepInputReach(std::size_t width) { return 2 * width; }
// What a step may write, kept to whole 16-byte stores: by its 8-byte parts, 16 bytes from each
// part's output (twice the step at most); with one LF at most, the step from its start and
// again from behind the CR, which without an LF lands one byte behind the step's output.
constexpr std::size_t LongestStepWrite(std::size_t width) { return 2 * width + 1; }
constexpr std::size_t StepOutputRoom(std::size_t width) { return (LongestStepWrite(width) + 15) / 16 * 16; }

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
unsigned FirstFeed(unsigned feeds, std::size_t width) {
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

// The steps of each lane, in the lane's own instructions: their width, the sort of a step's
// stop bytes, the move of a step's bytes, and how a step of more than one LF puts a CR in
// front of each (ManyFeeds). Each takes the step's bytes from the input itself, so that the
// loop below, written once for every lane, handles nothing wider than a pointer.

// 16 bytes a step (SSSE3): a step of more than one LF by its halves.
struct NarrowStep {
  static constexpr std::size_t Width = 16;
  static __m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  static StopBits Sort(const char* at) { return SortStopBytes(Load(at)); }
  static void Move(const char* from, char* to) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), Load(from)); }
  __attribute__((target("ssse3,popcnt"))) static char* ManyFeeds(const char* at, unsigned feeds, char* to) {
    const __m128i bytes = Load(at);
    const __m128i returnsToInsert = _mm_set1_epi8(CarriageReturn);
    to = ExpandHalf(_mm_unpacklo_epi64(bytes, returnsToInsert), feeds & 0xFF, to);
    return ExpandHalf(_mm_unpackhi_epi64(bytes, returnsToInsert), feeds >> 8, to);
  }
};

// 32 bytes a step (AVX2): a step of more than one LF by its four 8-byte quarters.
struct WideStep {
  static constexpr std::size_t Width = 32;
  __attribute__((target("avx2"))) static __m256i Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  __attribute__((target("avx2"))) static StopBits Sort(const char* at) { return SortStopBytes(Load(at)); }
  __attribute__((target("avx2"))) static void Move(const char* from, char* to) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), Load(from));
  }
  __attribute__((target("avx2,popcnt"))) static char* ManyFeeds(const char* at, unsigned feeds, char* to) {
    const __m256i bytes = Load(at);
    const __m128i returnsToInsert = _mm_set1_epi8(CarriageReturn);
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    to = ExpandHalf(_mm_unpacklo_epi64(low, returnsToInsert), feeds & 0xFF, to);
    to = ExpandHalf(_mm_unpackhi_epi64(low, returnsToInsert), (feeds >> 8) & 0xFF, to);
    to = ExpandHalf(_mm_unpacklo_epi64(high, returnsToInsert), (feeds >> 16) & 0xFF, to);
    return ExpandHalf(_mm_unpackhi_epi64(high, returnsToInsert), feeds >> 24, to);
  }
};
static_assert(StepOutputRoom(WideStep::Width) <= LaneScribble, "the lanes write no further than their header says");

// The output places of a step's 32 bytes when a CR goes in front of each LF, one bit a place:
// 1 for a byte of the step, 0 for a CR. Each byte first gets a pair of bits, the low one for a
// CR in front of it (set for an LF), the high one for the byte itself; squeezing out the pairs'
// unset low bits leaves the places in order.
__attribute__((target("bmi2"))) std::uint64_t BytePlaces(std::uint32_t feeds) {
  constexpr std::uint64_t ByteBits = 0xAAAAAAAAAAAAAAAA;
  return _pext_u64(ByteBits, _pdep_u64(feeds, ~ByteBits) | ByteBits);
}

// 32 bytes a step (AVX-512 VBMI2): a step of more than one LF with one expansion, the step's
// bytes to their places and a CR into each place between them. Its one 64-byte store, twice
// the step, stays inside the step's output room.
struct ExpandingStep : WideStep {
  __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi2,popcnt"))) static char* ManyFeeds(const char* at,
                                                                                                unsigned feeds,
                                                                                                char* to) {
    // The expansion takes its 32 bytes from the low half alone: the high half is never read.
    const __m512i step = _mm512_castsi256_si512(Load(at));
    _mm512_storeu_si512(to, _mm512_mask_expand_epi8(_mm512_set1_epi8(CarriageReturn), BytePlaces(feeds), step));
    return to + Width + __builtin_popcount(feeds);
  }
};

// A step with one LF at most: the bytes before the LF, a CR and the bytes from the LF on, each
// put with one move. Without an LF the CR and the second move land behind the step's output,
// where the next step's moves overwrite them.
template <class Step>
char* ExpandStepWithOneFeed(const char* at, unsigned feeds, char* to) {
  const unsigned feed = FirstFeed(feeds, Step::Width);
  Step::Move(at, to);
  to[feed] = CarriageReturn;
  Step::Move(at + (feed & (Step::Width - 1)), to + feed + 1);
  return to + Step::Width + (feeds != 0);
}

// The one loop of every lane: step after step while the input and the output have room for a
// whole step, the step holds no CR or Ctrl-Z and its LFs surely end lines in time.
template <class Step>
ExpandedLines ExpandSteps(const char* from, const char* last, char* to, const char* outputEnd) {
  LaneProgress progress{from, to};
  while (progress.At + StepInputReach(Step::Width) <= last && progress.To + StepOutputRoom(Step::Width) <= outputEnd) {
    const StopBits stops = Step::Sort(progress.At);
    if (stops.Others != 0 || !progress.EndsLinesInTime(Step::Width)) break;
    const unsigned feeds = stops.Feeds;
    char* const to = (feeds & (feeds - 1)) == 0 ? ExpandStepWithOneFeed<Step>(progress.At, feeds, progress.To)
                                                : Step::ManyFeeds(progress.At, feeds, progress.To);
    progress.Advance(Step::Width, feeds, to);
  }
  return FinishLane(from, progress);
}

// Each lane is the loop built for its instructions: flatten takes the loop and its steps into
// the lane, where the steps' instructions may be used.
__attribute__((target("ssse3,popcnt"), flatten)) ExpandedLines ExpandNarrowLane(const char* from, const char* last,
                                                                              char* to, const char* outputEnd) {
  return ExpandSteps<NarrowStep>(from, last, to, outputEnd);
}

__attribute__((target("avx2,popcnt"), flatten)) ExpandedLines ExpandWideLane(const char* from, const char* last,
                                                                           char* to, const char* outputEnd) {
  return ExpandSteps<WideStep>(from, last, to, outputEnd);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi2,popcnt"), flatten)) ExpandedLines ExpandingLane(
    const char* from, const char* last, char* to, const char* outputEnd) {
  return ExpandSteps<ExpandingStep>(from, last, to, outputEnd);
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
