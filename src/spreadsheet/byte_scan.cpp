#include "spreadsheet/byte_scan.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tw::sheet {

namespace {

// Where the first byte at or above 0x80 lies in [p, end), or end.
const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  for (; end - p >= 16; p += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(unsigned(mask));
  }
#else
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ULL) break;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  for (;;) {
    p = skipAscii(p, end);
    if (p == end) return true;
    // The well-formed sequences, byte by byte (the Unicode standard's table of them).
    const unsigned char c = *p;
    if (c < 0xC2 || c > 0xF4) return false;  // a continuation byte, an overlong lead, or past U+10FFFF
    const ptrdiff_t left = end - p;
    if (c < 0xE0) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (c < 0xF0) {
      if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (c == 0xED && p[1] >= 0xA0) return false;  // a surrogate
      p += 3;
    } else {
      if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if (c == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (c == 0xF4 && p[1] >= 0x90) return false;  // past U+10FFFF
      p += 4;
    }
  }
}

size_t countByte(std::string_view s, char c) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  size_t n = 0;
#ifdef __SSE2__
  const __m128i want = _mm_set1_epi8(c);
  while (end - p >= 16) {
    // Byte counters go up to 255 rounds before they are summed.
    __m128i counts = _mm_setzero_si128();
    for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, want));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += size_t(_mm_cvtsi128_si64(sums)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) n += *p == static_cast<unsigned char>(c);
  return n;
}

}  // namespace tw::sheet
