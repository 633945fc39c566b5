/*
 * Finds CR, LF and Ctrl-Z 16 bytes at a time. FindLineStop makes one search from any address,
 * while the scanner keeps the hits of its current aligned chunk in a mask, so several stops in one
 * chunk cost a single load.
 */
#include "linefile/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "linefile/line_ends.h"

namespace {

constexpr std::uintptr_t ChunkSize = ScanAlignment;

// One bit for each stop byte of the 16-byte chunk.
unsigned StopMask(const char* chunk) {
#if defined(__SSE2__)
  // The aligned load needs a chunk on a 16-byte boundary, which the constructor's rounding down
  // ensures.
  const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk));
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(CarriageReturn)),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8(LineFeed))),
                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8(EndOfText)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (std::uintptr_t i = 0; i < ChunkSize; ++i) mask |= static_cast<unsigned>(IsLineStop(chunk[i])) << i;
  return mask;
#endif
}

}  // namespace

// With begin 5 bytes into its chunk, the shift clears bits 0 to 4, the bytes before begin. An
// empty range loads nothing.
LineStopScanner::LineStopScanner(const char* begin, const char* end)
    : chunk_(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(begin) & ~(ChunkSize - 1))),
      end_(end),
      mask_(begin < end ? StopMask(chunk_) & (~0u << (begin - chunk_)) : 0) {}

const char* LineStopScanner::Next() {
  while (mask_ == 0) {
    chunk_ += ChunkSize;
    if (chunk_ >= end_) return end_;
    mask_ = StopMask(chunk_);
  }
  const char* stop = chunk_ + __builtin_ctz(mask_);
  // Drops the lowest set bit, the stop just found: 10100 becomes 10000.
  mask_ &= mask_ - 1;
  // The last chunk may reach past end, so a hit there counts as none.
  return stop < end_ ? stop : end_;
}

const char* FindLineStop(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(CarriageReturn);
  const __m128i lf = _mm_set1_epi8(LineFeed);
  const __m128i eot = _mm_set1_epi8(EndOfText);
  // Loads only while 16 bytes remain, so nothing past end is read; the loop below takes the rest.
  for (; end - begin >= 16; begin += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)),
                                      _mm_cmpeq_epi8(chunk, eot));
    if (const int mask = _mm_movemask_epi8(hits)) return begin + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (begin != end && !IsLineStop(*begin)) ++begin;
  return begin;
}
