// The bytes that stop a line's text (line_ends.h), told 16 or 32 at a time: the scan and the
// copy's fast lane both sort a step's bytes with these, so that the line-end rule is written
// once. The LFs come apart from the other stop bytes (a CR, a Ctrl-Z): the fast lane copies
// lines that end with a lone LF and leaves any other stop byte to the line-by-line rules; the
// scan stops at every one.
#pragma once

#include "linefile/line_ends.h"

#if defined(__x86_64__)
#include <immintrin.h>

// A step's stop bytes, one bit for each byte of the step.
struct StopBits {
  unsigned Feeds;   // the LFs
  unsigned Others;  // the CRs and Ctrl-Zs
  unsigned All() const { return Feeds | Others; }
};

// The stop bytes of 16 bytes.
inline StopBits SortStopBytes(__m128i bytes) {
  const auto feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(LineFeed));
  const auto others = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(CarriageReturn)),
                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(EndOfText)));
  return {static_cast<unsigned>(_mm_movemask_epi8(feeds)), static_cast<unsigned>(_mm_movemask_epi8(others))};
}

// The stop bytes of 32 bytes, where the processor has AVX2.
__attribute__((target("avx2"))) inline StopBits SortStopBytes(__m256i bytes) {
  const auto feeds = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(LineFeed));
  const auto others = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(CarriageReturn)),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(EndOfText)));
  return {static_cast<unsigned>(_mm256_movemask_epi8(feeds)), static_cast<unsigned>(_mm256_movemask_epi8(others))};
}

#endif
