#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <filesystem>

#include "spreadsheet/csv/csv_writer.h"
#include "spreadsheet/numfmt/number_format.h"
#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/workbook_io.h"
#include "spreadsheet/test_files.h"

namespace tw::sheet {
namespace {

// Fields that a careless reader mangles; each must come back byte for byte.
const char* const kTrickyFields[] = {
    "00123", "1234567890123456789", "3.10", "2024-01-15", "TRUE", " padded ", "=1+1", "-0", "1,234",
    "12%", "1.5E+10", "0.000001", "123456789012345", "2024-01-15 13:45", "08:30", "a \"quoted\" word",
    "two\r\nlines", "comma, inside", "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", "+1", "1e5",
    "#N/A", "0.1", "-3.10", "99999999999", "1.0", "true", "", "a longer field, comma late", "12345678\"9",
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
    EXPECT_EQ(test::readFile(dir.file("out.csv")), ",,\r\n" + csv + csv);  // the stack's empty row 1 included
  }
}

TEST(CsvWrite, PadsRowsToTheUsedWidthAndQuotesOnlyWhereNeeded) {
  test::TempDir dir;
  test::writeFile(dir.file("in.csv"), "a,b,c\nd\n\n1,\"x\"\n");
  auto wb = openWorkbook(dir.file("in.csv"));
  saveWorkbook(*wb, dir.file("out.csv"), kFormatCsv);
  EXPECT_EQ(test::readFile(dir.file("out.csv")), "a,b,c\r\nd,,\r\n,,\r\n1,x,\r\n");
}

// As the spreadsheet application (and LibreOffice) write CSV: from A1, whatever the used range.
TEST(CsvWrite, StartsAtA1WithEmptyLeadingRowsAndColumns) {
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  setNumber(*wb, s, 2, 2, 1, 0);  // C3
  setNumber(*wb, s, 3, 3, 2, 0);  // D4
  EXPECT_EQ(csvText(*wb, s), ",,,\r\n,,,\r\n,,1,\r\n,,,2\r\n");

  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  SCOPED_TRACE("LibreOffice's CSV of the same sheet");
  test::TempDir dir;
  saveWorkbook(*wb, dir.file("sheet.xlsx"), kFormatXlsx);
  const std::string cmd = "cd '" + dir.path().string() + "' && soffice -env:UserInstallation=file://" +
                          dir.path().string() + "/profile --headless --convert-to csv --outdir lo sheet.xlsx " +
                          ">/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(test::readFile(dir.file("lo/sheet.csv")), ",,,\n,,,\n,,1,\n,,,2\n");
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

// Whole days under "yyyy-mm-dd" take a quick path; it must show what the general renderer shows, in
// both date systems, at the ends of the range (1900's day that never was, 9999) and around them.
TEST(CsvWrite, QuickDatesShowWhatTheNumberFormatShows) {
  for (bool date1904 : {false, true}) {
    auto wb = newWorkbook();
    wb->date1904 = date1904;
    Sheet& s = *wb->sheets[0];
    Style iso;
    iso.numberFormat = "yyyy-mm-dd";
    const uint32_t style = wb->addStyle(iso);
    std::vector<double> values = {0, 0.5, -1, 45306.25, 2958464, 2958465, 2958466, 1e300};
    for (double v = 1; v < 2958466; v += v < 1000 ? 1 : 97) values.push_back(v);
    for (uint32_t r = 0; r < values.size(); ++r) setNumber(*wb, s, r, 0, values[r], style);
    std::string want;
    for (double v : values) want += formatNumber(v, "yyyy-mm-dd", date1904) + "\r\n";
    EXPECT_EQ(csvText(*wb, s), want) << (date1904 ? "1904" : "1900");
  }
}

// General numbers are written from the digits they are stored as: whatever scale a column stored
// them at (trailing zeros included), they show as the number format renderer shows them.
TEST(CsvWrite, StoredDecimalsShowWhatTheNumberFormatShows) {
  std::vector<double> values = {0, 1, -1, 3.1, 3.10, 3, 1.25, 0.001, 0.0001, -0.001, 0.1 + 0.2, 1e-7,
                                9999999999, -9999999999, 99999999999, -99999999999, 100000000000,
                                999999999.9, 99999999.99, -99999999.99, 0.999999999, 1234567.891,
                                12345678901.5, 4e14, 0.5e-2, 0.005, -0.005, 0.0049, 999999999999999,
                                99999999999999.9, 0.125, -2.5};
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 17;
  };
  for (int k = 0; k <= 13; ++k) {
    for (int i = 0; i < 400; ++i) {
      const int digits = 1 + int(next() % 14);
      int64_t n = int64_t(next() % uint64_t(std::pow(10.0, digits)));
      if (next() % 2) n = -n;
      if (i % 5 == 0) n -= n % 100;  // trailing zeros
      values.push_back(double(n) / std::pow(10.0, k));
    }
  }
  // General, and fixed decimals fewer, as many and more than a value has (rounded, or padded).
  for (const char* code : {"General", "0", "0.0", "0.00", "0.000000", "0.000000000000000"}) {
    SCOPED_TRACE(code);
    auto wb = newWorkbook();
    Sheet& s = *wb->sheets[0];
    Style style;
    style.numberFormat = code;
    const uint32_t index = wb->addStyle(style);
    // Columns of mixed scales, so that the store's guess at a column's scale is often wrong, or right
    // with zeros to spare.
    for (uint32_t i = 0; i < values.size(); ++i) setNumber(*wb, s, i / 5, i % 5, values[i], index);
    std::string want;
    for (uint32_t i = 0; i < values.size(); ++i) {
      want += formatNumber(values[i], code);
      want += i % 5 == 4 ? "\r\n" : ",";
    }
    if (values.size() % 5) want += std::string(4 - values.size() % 5, ',') + "\r\n";
    const std::string got = csvText(*wb, s);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
  }
}

// Rows rendered in blocks on worker threads come out byte for byte as rendered in one go: blocks of a
// few rows and of many, blocks finished early on the caller's thread, rows empty, short or starting
// late, fields that need quotes, formatted numbers and a merge that reaches past the last row.
TEST(CsvWrite, BlocksRenderedOnWorkersGiveTheSameBytes) {
  auto wb = newWorkbook();
  Sheet& s = *wb->sheets[0];
  Style date, fixed, text;
  date.numberFormat = "yyyy-mm-dd";
  fixed.numberFormat = "#,##0.00;[Red](#,##0.00)";
  text.numberFormat = "@";
  const uint32_t styles[] = {0, wb->addStyle(date), wb->addStyle(fixed), wb->addStyle(text)};
  // Quotes and commas in the first eight bytes, past them and in the last few.
  const char* const texts[] = {"a plain text, then a comma", "a, b", "say \"hi\"", "two\r\nlines", "",
                               "Zo\xC3\xAB 1234\""};
  const uint32_t rows = 24000;
  for (uint32_t r = 0; r < rows; ++r) {
    if (r % 97 == 5) continue;                   // an empty row
    const uint32_t width = r % 13 == 0 ? 2 : 6;  // rows that end before the last column
    for (uint32_t c = r % 17 == 0 ? 3 : 0; c < width; ++c) {
      const uint32_t k = r * 7 + c;
      if (k % 11 == 0) continue;  // a gap
      switch (k % 5) {
        case 0:
          setString(*wb, s, r, c, texts[k % 6], styles[k % 4]);
          break;
        case 1:
          setNumber(*wb, s, r, c, double(k % 40000) + 0.25 * (k % 4), styles[k % 3]);
          break;
        case 2:
          setNumber(*wb, s, r, c, -double(k) / 7, styles[k % 4]);
          break;
        case 3:
          setBoolean(*wb, s, r, c, k % 2);
          break;
        default:
          setError(*wb, s, r, c, k % 3 ? ErrorCode::NA : ErrorCode::Div0);
          break;
      }
    }
  }
  s.merges.push_back(Range{rows + 2, 0, rows + 4, 1});
  const std::string whole = csvText(*wb, s);
  const std::string start =
      ",,,,,\r\n"  // row 1 holds nothing
      "-1,FALSE,#DIV/0!,,,-1.71428571428571\r\n"
      "#N/A,\"two\r\nlines\",1900-01-16,-2.42857142857143,FALSE,#N/A\r\n"
      "21.25,,TRUE,#DIV/0!,\"a, b\",26.50\r\n";
  ASSERT_EQ(whole.substr(0, start.size()), start);
  const CsvSplit splits[] = {{3, 60, 1 << 20}, {2, 500, 1 << 20}, {2, 5000, 3000}, {1, 1 << 17, 100}};
  for (const CsvSplit& split : splits) {
    SCOPED_TRACE(std::to_string(split.threads) + " threads, blocks of " + std::to_string(split.blockFields) +
                 " fields, pieces of " + std::to_string(split.blockBytes) + " bytes");
    EXPECT_TRUE(csvText(*wb, s, split) == whole);  // not EXPECT_EQ: a failure would print megabytes
  }
  test::TempDir dir;
  saveWorkbook(*wb, dir.file("out.csv"), kFormatCsv);  // 144,000 fields: more than one block
  EXPECT_TRUE(test::readFile(dir.file("out.csv")) == whole);
  // A write that fails while the workers are busy is an error naming the file, not a hang.
  if (std::filesystem::exists("/dev/full")) {
    try {
      writeCsv(*wb, s, "/dev/full");
      ADD_FAILURE() << "writing to a full device succeeded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tw::sheet
