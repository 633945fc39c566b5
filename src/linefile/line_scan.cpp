#include "linefile/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsLineStop(char byte) { return byte == CarriageReturn || byte == LineFeed || byte == EndOfText; }

}  // namespace

const char* FindLineStop(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(CarriageReturn);
  const __m128i lf = _mm_set1_epi8(LineFeed);
  const __m128i eot = _mm_set1_epi8(EndOfText);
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
