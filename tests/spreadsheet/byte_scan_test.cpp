#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "spreadsheet/byte_scan.h"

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
    // Before, across and after the edges of the 16-byte blocks the scan takes at once.
    for (size_t before : {size_t(0), size_t(1), size_t(13), size_t(15), size_t(16), size_t(31)}) {
      for (size_t after : {size_t(0), size_t(1), size_t(20)}) {
        const std::string s = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(validUtf8(s), c.valid) << "case " << &c - cases << " at " << before << "+" << after;
      }
    }
  }
  EXPECT_TRUE(validUtf8(""));
  EXPECT_TRUE(validUtf8(std::string(1000, 'x')));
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
