// A chart's ranges follow the copies' names; nothing else of its XML changes.
#include <gtest/gtest.h>

#include "spreadsheet/model/drawings.h"

namespace tw::sheet {
namespace {

TEST(ChartRanges, NameTheCopiesUnderTheNamesTheyGot) {
  const std::vector<std::pair<std::string, std::string>> renames = {{"Sheet1", "Sheet1 (2)"}, {"R&D", "R&D (2)"}};
  const std::pair<const char*, const char*> cases[] = {
      {"<c:f>Sheet1!$A$1:$A$5</c:f>", "<c:f>'Sheet1 (2)'!$A$1:$A$5</c:f>"},
      {"<c:f>sheet1!$B$2</c:f>", "<c:f>'Sheet1 (2)'!$B$2</c:f>"},  // names match whatever their case
      {"<c:f>'R&amp;D'!$A$1</c:f>", "<c:f>'R&amp;D (2)'!$A$1</c:f>"},
      {"<c:f>(Sheet1!$A$1,Sheet1!$A$3)</c:f>", "<c:f>('Sheet1 (2)'!$A$1,'Sheet1 (2)'!$A$3)</c:f>"},
      {"<c:f>Other!$A$1</c:f><c:v>Sheet1!A1</c:v>", "<c:f>Other!$A$1</c:f><c:v>Sheet1!A1</c:v>"},
      {"<c:f>[1]Sheet1!$A$1</c:f>", "<c:f>[1]Sheet1!$A$1</c:f>"},  // another workbook's sheet
      {"<c:tx><c:f>Sheet1!$B$1</c:f></c:tx><c:f>", "<c:tx><c:f>'Sheet1 (2)'!$B$1</c:f></c:tx><c:f>"},  // cut short
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(renameChartSheets(in, renames), out) << in;
}

}  // namespace
}  // namespace tw::sheet
