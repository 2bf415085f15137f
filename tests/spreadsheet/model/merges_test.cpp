#include <gtest/gtest.h>

#include <chrono>

#include "spreadsheet/model/merges.h"

namespace tw::sheet {
namespace {

// Ranges that overlap one kept before them go; the rest stay in the file's order.
TEST(Merges, OverlappingRangesGoAndTheRestStayInOrder) {
  const struct {
    const char* name;
    std::vector<Range> in, kept;
  } cases[] = {
      {"apart", {{5, 0, 6, 1}, {0, 0, 1, 1}, {0, 2, 1, 3}}, {{5, 0, 6, 1}, {0, 0, 1, 1}, {0, 2, 1, 3}}},
      {"the same twice", {{0, 0, 1, 1}, {0, 0, 1, 1}}, {{0, 0, 1, 1}}},
      {"one inside another", {{0, 0, 9, 9}, {3, 3, 4, 4}}, {{0, 0, 9, 9}}},
      {"reaching in from below", {{0, 0, 5, 0}, {5, 0, 6, 1}, {6, 1, 7, 2}}, {{0, 0, 5, 0}, {6, 1, 7, 2}}},
      {"touching corners only", {{0, 0, 1, 1}, {2, 2, 3, 3}, {0, 2, 1, 3}}, {{0, 0, 1, 1}, {2, 2, 3, 3}, {0, 2, 1, 3}}},
  };
  for (const auto& c : cases) {
    Sheet s;
    s.merges = c.in;
    EXPECT_EQ(dropOverlappingMerges(s), c.in.size() - c.kept.size()) << c.name;
    EXPECT_EQ(s.merges, c.kept) << c.name;
  }
}

// Half a million ranges that all overlap take a moment, not the square of their count.
TEST(Merges, ManyOverlappingRangesAreCheckedInLinearTime) {
  Sheet s;
  for (uint32_t i = 0; i < 491520; ++i) s.merges.push_back({i % 1000, 0, i % 1000 + 1, 1});
  const auto start = std::chrono::steady_clock::now();
  Workbook wb;
  keepMergesApart(wb, s);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
  EXPECT_EQ(s.merges.size(), 500u);
  ASSERT_EQ(wb.warnings.size(), 1u);
}

}  // namespace
}  // namespace tw::sheet
