// Writing XLS: our files read back by our reader, by python3-xlrd and by LibreOffice, and workbooks
// that do not fit the format refused before anything is written.
#include "spreadsheet/xls/xls_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/xls_reader.h"
#include "xls_test_support.h"

namespace tw::sheet {
namespace {

// A text of `n` characters cycling through `alphabet` (UTF-8 characters).
std::string repeatText(const std::vector<std::string>& alphabet, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[i % alphabet.size()];
  return s;
}

// One workbook with every value type, number formats, styles, merges, sizes and sheet states.
std::unique_ptr<Workbook> sample() {
  auto wb = std::make_unique<Workbook>();
  Style date;
  date.numberFormat = "yyyy-mm-dd hh:mm";
  Style money;
  money.numberFormat = "#,##0.00 \"EUR\";[Red]-#,##0.00 \"EUR\"";
  money.font.bold = true;
  money.font.color = 0xFF1F497D;  // not in the default palette
  money.fill = {1, 0xFFFFFF00, 0};
  Style percent;
  percent.numberFormat = "0.00%";
  percent.border.bottom = {2, 0xFFFF0000};
  percent.alignment.horizontal = 2;
  percent.alignment.wrap = true;
  uint32_t sDate = wb->addStyle(date), sMoney = wb->addStyle(money), sPercent = wb->addStyle(percent);

  Sheet& a = wb->addSheet("Data");
  setString(*wb, a, 0, 0, "Name");
  setString(*wb, a, 0, 1, "Amount");
  setString(*wb, a, 0, 2, "Ünïcödé ✓ 日本語 😀");
  setNumber(*wb, a, 1, 0, 42);               // RK integer
  setNumber(*wb, a, 1, 1, 1234.56, sMoney);  // RK x100
  setNumber(*wb, a, 1, 2, 3.14159);          // NUMBER
  setNumber(*wb, a, 2, 0, -123456789.125);
  setNumber(*wb, a, 2, 1, 45000.5, sDate);
  setNumber(*wb, a, 2, 2, 0.256, sPercent);
  setNumber(*wb, a, 2, 3, 1e300);
  setBoolean(*wb, a, 3, 0, true);
  setBoolean(*wb, a, 3, 1, false);
  setError(*wb, a, 3, 2, ErrorCode::Div0);
  setError(*wb, a, 3, 3, ErrorCode::NA);
  setString(*wb, a, 4, 0, "");  // an empty text stays a text
  setString(*wb, a, 4, 1, "line one\nline two");
  // Long texts that cross the SST's record boundaries, narrow and wide.
  setString(*wb, a, 5, 0, repeatText({"a", "b", "c"}, 20000));
  setString(*wb, a, 5, 1, repeatText({"ж", "ы", "é"}, 9000));
  setString(*wb, a, 5, 2, repeatText({"x"}, 32767));
  for (uint32_t r = 6; r < 3006; ++r) setString(*wb, a, r, 4, "row " + std::to_string(r));  // many strings
  setNumber(*wb, a, 65535, 255, 7);  // the last cell of the grid
  a.merges.push_back({0, 6, 1, 7});  // G1:H2
  a.columns[0].width = 30;
  a.columns[3].hidden = true;
  a.rows[1].height = 30;
  a.rows[2].hidden = true;

  Sheet& h = wb->addSheet("Hidden one");
  h.state = SheetState::Hidden;
  setNumber(*wb, h, 0, 0, 1);
  Sheet& v = wb->addSheet("Very hidden");
  v.state = SheetState::VeryHidden;
  wb->addSheet("Empty");
  return wb;
}

TEST(XlsWriter, RoundTripThroughOurReader) {
  TempDir tmp;
  auto wb = sample();
  auto path = tmp / "out.xls";
  writeXls(*wb, path.string());
  auto back = readXls(path.string());

  ASSERT_EQ(back->sheets.size(), wb->sheets.size());
  for (size_t i = 0; i < wb->sheets.size(); ++i) {
    const Sheet& s = *wb->sheets[i];
    const Sheet& t = *back->sheets[i];
    EXPECT_EQ(t.name, s.name);
    EXPECT_EQ(t.state, s.state);
    EXPECT_EQ(t.cellCount(), s.cellCount()) << s.name;
    for (uint32_t r = 0; r < s.rows.size(); ++r) {
      for (const Cell& c : s.rows[r].cells()) {
        auto d = t.find(r, c.col);
        ASSERT_TRUE(d) << s.name << "!" << cellToA1(r, c.col);
        ASSERT_EQ(d->type, c.type) << cellToA1(r, c.col);
        switch (c.type) {
          case CellType::Number:
            EXPECT_EQ(d->number, c.number) << cellToA1(r, c.col);
            break;
          case CellType::String:
            EXPECT_EQ(back->strings.get(d->text), wb->strings.get(c.text)) << cellToA1(r, c.col);
            break;
          case CellType::Boolean:
            EXPECT_EQ(d->boolean, c.boolean);
            break;
          case CellType::Error:
            EXPECT_EQ(d->error, c.error);
            break;
          case CellType::Empty:
            break;
        }
        const Style& got = back->styles[d->style];
        const Style& want = wb->styles[c.style];
        std::string at = "style of " + cellToA1(r, c.col);
        EXPECT_EQ(got.numberFormat, want.numberFormat) << at;
        EXPECT_TRUE(got.font == want.font) << at << ": font " << got.font.name << " " << got.font.size << " "
                                           << std::hex << got.font.color << " bold " << got.font.bold;
        EXPECT_TRUE(got.fill == want.fill) << at << ": fill " << int(got.fill.pattern) << " " << std::hex
                                           << got.fill.fgColor << " " << got.fill.bgColor;
        EXPECT_TRUE(got.border == want.border) << at;
        EXPECT_TRUE(got.alignment == want.alignment)
            << at << ": alignment " << int(got.alignment.horizontal) << " " << int(got.alignment.vertical);
        EXPECT_EQ(got.locked, want.locked) << at;
      }
    }
  }
  const Sheet& a = *back->sheets[0];
  EXPECT_EQ(a.merges, wb->sheets[0]->merges);
  EXPECT_DOUBLE_EQ(a.columns.at(0).width, 30);
  EXPECT_TRUE(a.columns.at(3).hidden);
  EXPECT_DOUBLE_EQ(a.rows[1].height, 30);
  EXPECT_TRUE(a.rows[2].hidden);
}

TEST(XlsWriter, XlrdReadsTheSameValuesTypesAndFormats) {
  if (!havePython("xlrd")) GTEST_SKIP() << "/usr/bin/python3 with xlrd not available";
  TempDir tmp;
  auto wb = sample();
  auto path = tmp / "out.xls";
  writeXls(*wb, path.string());
  std::string out = runPython(tmp, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for s in b.sheets():
    print('S', s.name, s.visibility, s.nrows, s.ncols)
sh = b.sheet_by_index(0)
for r, c in [(0, 2), (1, 0), (1, 1), (1, 2), (2, 0), (2, 1), (2, 2), (3, 0), (3, 2), (4, 0), (65535, 255)]:
    cell = sh.cell(r, c)
    fmt = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
    print('C', r, c, cell.ctype, repr(cell.value), fmt)
print('L', len(sh.cell_value(5, 0)), len(sh.cell_value(5, 1)), len(sh.cell_value(5, 2)), sh.cell_value(5, 1)[:3])
print('M', sh.merged_cells)
)PY",
                              path);
  expectLines(out, {
                       "S Data 0 65536 256",
                       "S Hidden one 1 1 1",
                       "S Very hidden 2 0 0",
                       "S Empty 0 0 0",
                       "C 0 2 1 'Ünïcödé ✓ 日本語 😀' General",
                       "C 1 0 2 42.0 General",
                       "C 1 1 2 1234.56 #,##0.00 \"EUR\";[Red]-#,##0.00 \"EUR\"",
                       "C 1 2 2 3.14159 General",
                       "C 2 0 2 -123456789.125 General",
                       "C 2 1 3 45000.5 yyyy-mm-dd hh:mm",
                       "C 2 2 2 0.256 0.00%",
                       "C 3 0 4 1 General",
                       "C 3 2 5 7 General",
                       "C 4 0 1 '' General",
                       "C 65535 255 2 7.0 General",
                       "L 20000 9000 32767 жыé",
                       "M [(0, 2, 6, 8)]",
                   });
}

TEST(XlsWriter, TextsBeyondOneRecordKeepTheirSurrogatePairsWhole) {
  // Long texts of characters outside the BMP run across CONTINUE records; with prefixes of 0-3
  // letters some record boundary falls inside a surrogate pair unless the writer keeps pairs whole.
  if (!havePython("xlrd")) GTEST_SKIP() << "/usr/bin/python3 with xlrd not available";
  TempDir tmp;
  Workbook wb;
  Sheet& s = wb.addSheet("Emoji");
  for (uint32_t r = 0; r < 4; ++r)
    setString(wb, s, r, 0, std::string(r, 'a') + repeatText({"\xF0\x9F\x98\x80"}, 5000));
  auto path = tmp / "emoji.xls";
  writeXls(wb, path.string());
  std::string out = runPython(tmp, R"PY(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(4):
    v = sh.cell_value(r, 0)
    print(r, v == 'a' * r + '\U0001F600' * 5000)
)PY",
                              path);
  EXPECT_EQ(out, "0 True\n1 True\n2 True\n3 True\n");
}

TEST(XlsWriter, LibreOfficeReadsTheSameValuesTypesAndFormats) {
  if (!fs::exists("/usr/bin/soffice") || !havePython("openpyxl"))
    GTEST_SKIP() << "LibreOffice or openpyxl not available";
  TempDir tmp;
  auto wb = sample();
  auto path = tmp / "out.xls";
  writeXls(*wb, path.string());
  std::string cmd = "cd " + tmp.dir.string() + " && HOME=" + tmp.dir.string() +
                    " timeout 180 soffice --headless -env:UserInstallation=file://" + tmp.dir.string() +
                    "/profile --convert-to xlsx --outdir " + tmp.dir.string() + "/lo out.xls >/dev/null 2>&1";
  run(cmd);
  auto xlsx = tmp / "lo/out.xlsx";
  if (!fs::exists(xlsx)) GTEST_SKIP() << "LibreOffice did not convert (busy or broken installation)";
  std::string out = runPython(tmp, R"PY(
import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1], data_only=True)
print('N', b.sheetnames, [s.sheet_state for s in b.worksheets])
s = b.worksheets[0]
for ref in ['C1', 'A2', 'B2', 'C2', 'A3', 'B3', 'C3', 'A4', 'C4', 'IV65536']:
    c = s[ref]
    print('C', ref, c.data_type, repr(c.value), c.number_format)
print('L', len(s['A6'].value), len(s['B6'].value), len(s['C6'].value))
print('M', [str(m) for m in s.merged_cells.ranges])
)PY",
                              xlsx);
  expectLines(
      out, {
               // LibreOffice knows no "very hidden": it keeps such a sheet hidden.
               "N ['Data', 'Hidden one', 'Very hidden', 'Empty'] ['visible', 'hidden', 'hidden', 'visible']",
               "C C1 s 'Ünïcödé ✓ 日本語 😀' General",
               "C A2 n 42 General",
               "C B2 n 1234.56 #,##0.00\" EUR\";[RED]\\-#,##0.00\" EUR\"",  // the same code as LibreOffice
                                                                            // spells it
               "C C2 n 3.14159 General",
               "C A3 n -123456789.125 General",
               "C B3 d datetime.datetime(2023, 3, 15, 12, 0) yyyy\\-mm\\-dd\\ hh:mm",
               "C C3 n 0.256 0.00%",
               "C A4 b True General",
               "C C4 e '#DIV/0!' General",
               "C IV65536 n 7 General",
               "L 20000 9000 32767",
               "M ['G1:H2']",
           });
}

TEST(XlsWriter, RefusesWhatDoesNotFitBeforeWritingAnything) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::function<void(Workbook&, Sheet&)> fill;
    const char* says;
    const char* advice = "Save it as .xlsx";  // what can hold it
  };
  const std::vector<Case> cases = {
      {"row 65,537", [](Workbook& wb, Sheet& s) { setNumber(wb, s, 65536, 0, 1); }, "row 65537"},
      {"column 257", [](Workbook& wb, Sheet& s) { setNumber(wb, s, 0, 256, 1); }, "column IW"},
      {"merge past the grid",
       [](Workbook&, Sheet& s) {
         s.merges.push_back({0, 0, 0, 300});
       },
       "merged"},
      {"4,001 styles",
       [](Workbook& wb, Sheet& s) {
         for (uint32_t i = 0; i < 4001; ++i) {
           Style st;
           st.numberFormat = "0." + std::string(i % 20 + 1, '0') + std::string(i / 20, ' ');
           setNumber(wb, s, i, 0, 1, wb.addStyle(st));
         }
       },
       "styles"},
      {"text over 32,767 characters",
       [](Workbook& wb, Sheet& s) { setString(wb, s, 0, 0, std::string(40000, 'x')); },
       "32,767 characters, more than a cell holds in XLS or XLSX", "a .csv output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook wb;
    Sheet& s = wb.addSheet("Big");
    c.fill(wb, s);
    auto path = tmp / "big.xls";
    try {
      writeXls(wb, path.string());
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(c.says), std::string::npos) << m;
      EXPECT_NE(m.find(c.advice), std::string::npos) << m;
    }
    EXPECT_FALSE(fs::exists(path)) << "nothing is written";
  }
}

}  // namespace
}  // namespace tw::sheet

namespace tw::sheet {
namespace {

// Hyperlinks to the web, to a place in the workbook and with a tip, as xlrd reads them.
TEST(XlsWriter, XlrdReadsTheHyperlinks) {
  if (!havePython("xlrd")) GTEST_SKIP() << "/usr/bin/python3 with xlrd not available";
  TempDir tmp;
  Workbook wb;
  Sheet& s = wb.addSheet("Links");
  wb.addSheet("Other");
  setString(wb, s, 0, 0, "site");
  s.hyperlinks.push_back({0, 0, 0, 0, "https://example.com/ä?q=1", "", "the site", ""});
  s.hyperlinks.push_back({2, 1, 3, 2, "", "Other!B2", "", "go there"});
  s.hyperlinks.push_back({70000, 0, 70000, 0, "https://beyond.example", "", "", ""});  // past the grid: left out
  auto path = tmp / "h.xls";
  writeXls(wb, path.string());
  std::string out = runPython(tmp, R"PY(
import sys, xlrd
for h in xlrd.open_workbook(sys.argv[1]).sheet_by_name('Links').hyperlink_list:
    print('H', h.frowx, h.lrowx, h.fcolx, h.lcolx, h.type, h.url_or_path, h.textmark, h.desc, h.quicktip)
)PY",
                              path);
  expectLines(out, {"H 0 0 0 0 url https://example.com/ä?q=1 None the site None",
                    "H 2 3 1 2 workbook None Other!B2 None go there"});
  EXPECT_EQ(out.find("beyond"), std::string::npos) << out;
}

}  // namespace
}  // namespace tw::sheet

namespace tw::sheet {
namespace {

// Rich text keeps its runs in the SST: xlrd sees where each starts and its font.
TEST(XlsWriter, XlrdReadsTheRunsOfRichText) {
  if (!havePython("xlrd")) GTEST_SKIP() << "/usr/bin/python3 with xlrd not available";
  TempDir tmp;
  Workbook wb;
  Sheet& s = wb.addSheet("Runs");
  RunFont bold;
  bold.bold = true;
  RunFont red;
  red.color = 0xFFFF0000;
  red.italic = true;
  Cell c;
  c.type = CellType::String;
  c.text = addRichText(wb, {{"plain ", std::nullopt}, {"bold", bold}, {" ✓ red", red}});
  s.put(0, 0, c);
  setString(wb, s, 1, 0, "plain ");  // the same text without runs stays plain
  auto path = tmp / "r.xls";
  writeXls(wb, path.string());
  std::string out = runPython(tmp, R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_name('Runs')
print('T', s.cell_value(0, 0), '|', s.cell_value(1, 0), '|')
for r in range(2):
    runs = s.rich_text_runlist_map.get((r, 0))
    print('R', r, [(at, b.font_list[f].bold, b.font_list[f].italic, b.font_list[f].colour_index != 0x7FFF) for at, f in runs] if runs else None)
)PY",
                              path);
  expectLines(out, {"T plain bold ✓ red | plain  |", "R 0 [(0, 0, 0, False), (6, 1, 0, False), (10, 0, 1, True)]",
                    "R 1 None"});
}

}  // namespace
}  // namespace tw::sheet
