#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "spreadsheet/csv/detail/byte_scan.h"

namespace tw::sheet {
namespace {

TEST(ByteScan, Utf8SequencesAreJudgedWhereverTheyFallInABlock) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xA9", true},               // é
      {"\xE6\x9D\xB1", true},           // 東
      {"\xF0\x9F\x98\x80", true},       // 😀
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xEE\x80\x80", true},           // U+E000, just past the surrogates
      {"\x80", false},                  // a continuation byte alone
      {"\xC0\xAF", false},              // overlong "/"
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x9F\xBF", false},          // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},      // overlong four-byte form
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xF5\x80\x80\x80", false},      // no such lead byte
      {"\xC3", false},                  // cut short at the end
      {"\xE6\x9D", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\x28", false},              // a lead byte without its continuation
      {"\xE9t\xE9", false},             // Windows-1252 text
  };
  for (const Case& c : cases) {
    // Before, across and after the edges of the 16- and 32-byte blocks the scans take at once.
    for (size_t before : {size_t(0), size_t(1), size_t(13), size_t(15), size_t(16), size_t(29), size_t(30), size_t(31),
                          size_t(32), size_t(33), size_t(63)}) {
      for (size_t after : {size_t(0), size_t(1), size_t(20)}) {
        const std::string s = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(validUtf8(s), c.valid) << "case " << &c - cases << " at " << before << "+" << after;
      }
    }
  }
  EXPECT_TRUE(validUtf8(""));
  EXPECT_TRUE(validUtf8(std::string(1000, 'x')));
}

// Well-formed UTF-8 as the Unicode standard's table of byte sequences gives it, one sequence at a time.
bool wellFormed(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    const unsigned c = b(0);
    size_t n = 0;
    if (c < 0x80) n = 1;
    else if (in(c, 0xC2, 0xDF) && in(b(1), 0x80, 0xBF)) n = 2;
    else if (c == 0xE0 && in(b(1), 0xA0, 0xBF) && in(b(2), 0x80, 0xBF)) n = 3;
    else if ((in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF)) n = 3;
    else if (c == 0xED && in(b(1), 0x80, 0x9F) && in(b(2), 0x80, 0xBF)) n = 3;
    else if (c == 0xF0 && in(b(1), 0x90, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) n = 4;
    else if (in(c, 0xF1, 0xF3) && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) n = 4;
    else if (c == 0xF4 && in(b(1), 0x80, 0x8F) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) n = 4;
    if (n == 0 || i + n > s.size()) return false;
    i += n;
  }
  return true;
}

TEST(ByteScan, Utf8JudgedAsTheStandardsTableDoesOnMixedBytes) {
  // Texts of well-formed sequences with now and then a byte from the edges of the table put in, at
  // every length across a few blocks: each judged as the table judges it.
  const std::string sequences[] = {"a", "\n", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE6\x9D\xB1", "\xED\x9F\xBF",
                                   "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  const unsigned char odd[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(7);
  size_t valid = 0, invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const size_t length = random() % 100;
    while (s.size() < length) {
      if (random() % 12 == 0) {
        s += char(odd[random() % std::size(odd)]);
      } else {
        s += sequences[random() % std::size(sequences)];
      }
    }
    // The leading ASCII moves the rest across the block edges.
    s.insert(0, random() % 40, 'x');
    const bool want = wellFormed(s);
    (want ? valid : invalid) += 1;
    ASSERT_EQ(validUtf8(s), want) << testing::PrintToString(s);
  }
  EXPECT_GT(valid, 2000u);
  EXPECT_GT(invalid, 2000u);
}

TEST(ByteScan, CountsEveryOccurrenceWhateverTheLength) {
  // Lengths around the block size and past the point where the byte counters are summed.
  for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(4080), size_t(4081), size_t(70001)}) {
    std::string s(n, 'x');
    for (size_t i = 0; i < n; i += 1 + i % 5) s[i] = '"';
    EXPECT_EQ(countByte(s, '"'), size_t(std::count(s.begin(), s.end(), '"'))) << n;
    EXPECT_EQ(countByte(std::string(n, '"'), '"'), n);
  }
  EXPECT_EQ(countByte("\xFF\xFE\xFF", '\xFF'), 2u);
}

TEST(ByteScan, AFieldEndsAtTheFirstSeparatorOrLineBreakWhereverItFalls) {
  // Each stop at every place in and around a block, after text that holds the other separators and
  // bytes above 0x7F; the field runs to the end when nothing stops it.
  for (char sep : {',', ';', '\t'}) {
    for (char stop : {sep, '\r', '\n'}) {
      for (size_t from : {size_t(0), size_t(3)}) {
        for (size_t at = from; at < 40; ++at) {
          std::string s(40, 'x');
          for (size_t i = 0; i < s.size(); i += 7) s[i] = sep == ',' ? ';' : ',';
          s[5] = '\xC3';
          s[at] = stop;
          if (at > from + 1) s[at - 1] = '\x80';
          const size_t want = std::string_view(s).find_first_of(std::string{sep, '\r', '\n'}, from);
          EXPECT_EQ(fieldEnd(s, from, sep), want) << int(sep) << " " << int(stop) << " " << at;
        }
        EXPECT_EQ(fieldEnd(std::string(40, 'x'), from, sep), 40u);
      }
    }
  }
  EXPECT_EQ(fieldEnd("", 0, ','), 0u);
}

}  // namespace
}  // namespace tw::sheet
