#include <gtest/gtest.h>

#include "spreadsheet/sheet_ops.h"
#include "spreadsheet/workbook_io.h"
#include "test_files.h"

namespace tw::sheet {
namespace {

// Fields that a careless reader mangles; each must come back byte for byte.
const char* const kTrickyFields[] = {
    "00123", "1234567890123456789", "3.10", "2024-01-15", "TRUE", " padded ", "=1+1", "-0", "1,234",
    "12%", "1.5E+10", "0.000001", "123456789012345", "2024-01-15 13:45", "08:30", "a \"quoted\" word",
    "two\r\nlines", "comma, inside", "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", "+1", "1e5",
    "#N/A", "0.1", "-3.10", "99999999999", "1.0", "true", "",
};

std::string trickyCsv() {
  std::string csv;
  for (const char* f : kTrickyFields) {
    std::string_view v(f);
    bool quote = v.find_first_of(",\"\r\n") != std::string_view::npos;
    std::string field = quote ? "\"" : "";
    for (char c : v) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    if (quote) field += '"';
    csv += "x," + field + ",y\r\n";
  }
  return csv;
}

TEST(CsvRoundTrip, OpenAndSaveKeepsEveryFieldByteForByte) {
  test::TempDir dir;
  const std::string csv = trickyCsv();
  test::writeFile(dir.file("in.csv"), csv);
  auto wb = openWorkbook(dir.file("in.csv"));
  saveWorkbook(*wb, dir.file("out.csv"), kFormatCsv);
  EXPECT_EQ(test::readFile(dir.file("out.csv")), csv);
}

TEST(CsvRoundTrip, PastedBlocksKeepTheirTextWithOrWithoutPlainText) {
  for (PasteKind kind : {PasteKind::All, PasteKind::Values}) {
    SCOPED_TRACE(kind == PasteKind::All ? "all" : "values");
    test::TempDir dir;
    const std::string csv = trickyCsv();
    test::writeFile(dir.file("in.csv"), csv);
    auto target = newWorkbook();
    Sheet& dest = *target->sheets[0];
    for (int i = 0; i < 2; ++i) {
      auto src = openWorkbook(dir.file("in.csv"));
      Clip clip = copyUsedRange(*src, *src->sheets[0]);
      src.reset();
      paste(clip, *target, dest, lastCellRow(dest), 0, kind);
    }
    saveWorkbook(*target, dir.file("out.csv"), kFormatCsv);
    EXPECT_EQ(test::readFile(dir.file("out.csv")), csv + csv);  // from row 2: the empty row 1 is no part of it
  }
}

TEST(CsvWrite, PadsRowsToTheUsedWidthAndQuotesOnlyWhereNeeded) {
  test::TempDir dir;
  test::writeFile(dir.file("in.csv"), "a,b,c\nd\n\n1,\"x\"\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  saveWorkbook(*wb, dir.file("out.csv"), kFormatCsv);
  EXPECT_EQ(test::readFile(dir.file("out.csv")), "a,b,c\r\nd,,\r\n,,\r\n1,x,\r\n");
}

TEST(CsvWrite, ShowsBooleansErrorsAndGeneralNumbers) {
  test::TempDir dir;
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  setBoolean(*wb, s, 0, 0, true);
  setError(*wb, s, 0, 1, ErrorCode::Div0);
  setNumber(*wb, s, 0, 2, 0.1 + 0.2);
  setNumber(*wb, s, 0, 3, 1e6);
  setNumber(*wb, s, 0, 4, -2.5);
  // Around the quick forms of short numbers: tiny fractions, 11 characters, whole numbers past them.
  uint32_t col = 0;
  for (double v : {0.001, 0.0001, 12345678.9, -0.05, 1e10, 123456789012.0, -0.0, 1.0 / 3, 99999.99999, -1234567.25})
    setNumber(*wb, s, 1, col++, v);
  saveWorkbook(*wb, dir.file("out.csv"), kFormatCsv);
  EXPECT_EQ(test::readFile(dir.file("out.csv")),
            "TRUE,#DIV/0!,0.3,1000000,-2.5,,,,,\r\n"
            "0.001,0.0001,12345678.9,-0.05,10000000000,123456789012,0,0.333333333333333,99999.99999,-1234567.25\r\n");
}

}  // namespace
}  // namespace tw::sheet
