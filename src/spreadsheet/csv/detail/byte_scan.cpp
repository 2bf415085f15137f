#include "spreadsheet/csv/detail/byte_scan.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TW_UTF8_AVX2 1
#include <immintrin.h>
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

bool validUtf8Bytewise(std::string_view s);

#ifdef TW_UTF8_AVX2

// Thirty-two bytes at a time, judging every byte by the one to three bytes before it with table
// lookups (Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per Byte"). Text that
// is mostly not ASCII (names, cities in their own scripts) otherwise goes byte by byte.
namespace avx2 {

// What a pair of bytes may be wrong in: each table gives, for its nibble, the faults it allows; a
// pair is wrong in a fault that all three allow.
constexpr uint8_t kTooShort = 1 << 0;     // a lead byte followed by no continuation
constexpr uint8_t kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;     // F4 90..BF, or F5..FF
constexpr uint8_t kSurrogate = 1 << 4;    // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;    // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;     // a continuation after a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4,
                                                     uint8_t t5, uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9,
                                                     uint8_t t10, uint8_t t11, uint8_t t12, uint8_t t13, uint8_t t14,
                                                     uint8_t t15) {
  return _mm256_setr_epi8(char(t0), char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8),
                          char(t9), char(t10), char(t11), char(t12), char(t13), char(t14), char(t15), char(t0),
                          char(t1), char(t2), char(t3), char(t4), char(t5), char(t6), char(t7), char(t8), char(t9),
                          char(t10), char(t11), char(t12), char(t13), char(t14), char(t15));
}

// The bytes of `input` moved `n` places later, the first `n` taken from the end of `prev`.
template <int n>
__attribute__((target("avx2"))) inline __m256i before(__m256i input, __m256i prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - n);
}

__attribute__((target("avx2"))) inline __m256i highNibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) bool valid(const unsigned char* p, const unsigned char* end) {
  const __m256i firstHigh =
      table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
            kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m256i firstLow =
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000);
  const __m256i secondHigh =
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
  // A block whose last bytes begin a sequence must be followed by its continuations.
  const __m256i incompleteAbove = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  __m256i error = _mm256_setzero_si256(), prev = _mm256_setzero_si256(), incomplete = _mm256_setzero_si256();
  alignas(32) unsigned char last[32] = {};  // the bytes after the last whole block, padded with ASCII
  for (bool more = p < end; more;) {
    __m256i input;
    if (end - p >= 32) {
      input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      p += 32;
    } else {
      std::memcpy(last, p, size_t(end - p));
      input = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
      p = end;
    }
    more = p < end;
    if (_mm256_movemask_epi8(input) == 0) {  // ASCII: only a sequence cut short before it is wrong
      error = _mm256_or_si256(error, incomplete);
      prev = input;
      incomplete = _mm256_setzero_si256();
      continue;
    }
    const __m256i prev1 = before<1>(input, prev);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, highNibbles(prev1)),
                         _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(secondHigh, highNibbles(input)));
    // The third and fourth bytes of a sequence are continuations after a continuation, and only they.
    const __m256i third = _mm256_subs_epu8(before<2>(input, prev), _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before<3>(input, prev), _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
    incomplete = _mm256_subs_epu8(input, incompleteAbove);
    prev = input;
  }
  error = _mm256_or_si256(error, incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

}  // namespace avx2
#endif

}  // namespace

bool validUtf8(std::string_view s) {
#ifdef TW_UTF8_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return avx2::valid(p, p + s.size());
  }
#endif
  return validUtf8Bytewise(s);
}

namespace {

bool validUtf8Bytewise(std::string_view s) {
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

}  // namespace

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
