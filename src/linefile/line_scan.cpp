/*
 * Finds the bytes that stop a line's text by turning 16 bytes into a bit mask, either resumably
 * over aligned chunks or once from any start.
 */
#include "linefile/line_scan.h"

#include <cstdint>

#include "linefile/line_ends.h"
#include "linefile/stop_bytes.h"

namespace {

constexpr std::uintptr_t ChunkSize = ScanAlignment;

// One bit for each stop byte of the 16-byte chunk.
unsigned StopMask(const char* chunk) {
#if defined(__x86_64__)
  return SortStopBytes(_mm_load_si128(reinterpret_cast<const __m128i*>(chunk))).All();
#else
  unsigned mask = 0;
  for (std::uintptr_t i = 0; i < ChunkSize; ++i) mask |= static_cast<unsigned>(IsLineStop(chunk[i])) << i;
  return mask;
#endif
}

}  // namespace

// Rounds begin down to its chunk and drops the bits before it: 5 bytes in, bits 0 to 4 go. An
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
  mask_ &= mask_ - 1;
  // The last chunk can reach past end, so a stop byte found there counts as none.
  return stop < end_ ? stop : end_;
}

const char* FindLineStop(const char* begin, const char* end) {
#if defined(__x86_64__)
  // Loads only while 16 bytes remain, so none crosses end; the loop below takes the rest.
  for (; end - begin >= 16; begin += 16) {
    const unsigned mask = SortStopBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin))).All();
    if (mask != 0) return begin + __builtin_ctz(mask);
  }
#endif
  while (begin != end && !IsLineStop(*begin)) ++begin;
  return begin;
}
