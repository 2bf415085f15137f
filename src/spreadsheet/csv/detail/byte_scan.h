// Passes that the CSV reader makes over every byte of a file: they go sixteen bytes at a time where
// the processor allows.
#pragma once

#include <cstddef>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tw::sheet {

// True when `s` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short at the end.
bool validUtf8(std::string_view s);

// How many times `c` occurs in `s`.
size_t countByte(std::string_view s, char c);

// Where the unquoted field at `from` ends: the first separator, CR or LF at or after it, or the end.
// Inline: it runs once per field, and most fields are a few bytes long.
inline size_t fieldEnd(std::string_view s, size_t from, char separator) {
  const size_t n = s.size();
  size_t i = from;
#ifdef __SSE2__
  const __m128i sep = _mm_set1_epi8(separator), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sep), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
    if (const int mask = _mm_movemask_epi8(hit)) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; i < n; ++i) {
    const char c = s[i];
    if (c == separator || c == '\r' || c == '\n') return i;
  }
  return n;
}

}  // namespace tw::sheet
