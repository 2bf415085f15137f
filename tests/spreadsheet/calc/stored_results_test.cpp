// A workbook whose results the application computed keeps them exactly, even where we could not
// compute a formula ourselves; one that asks for a recalculation, or lacks results, is computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "spreadsheet/calc/recalc.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/workbook_io.h"
#include "spreadsheet/xlsx_fixture.h"

namespace tw::sheet {
namespace {

std::string corpusFile(const std::string& name) {
  const char* dir = std::getenv("TW_SHARED_DIR");
  if (!dir) return {};
  const std::string path = std::string(dir) + "/corpus/files/" + name;
  return std::filesystem::exists(path) ? path : std::string();
}

// Every formula's stored result, as openpyxl reads it without computing: "Sheet!A1 repr".
const char* kStoredResults = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
formulas = openpyxl.load_workbook(open(sys.argv[1], 'rb'))
values = openpyxl.load_workbook(open(sys.argv[1], 'rb'), data_only=True)
for ws in formulas.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.data_type == 'f':
                print('%s!%s %r' % (ws.title, c.coordinate, values[ws.title][c.coordinate].value))
)PY";

// Saved by Excel for Mac; its 1,440 formulas use RADIANS, SIN and COS, which we do not compute.
TEST(StoredResults, AWorkbookSavedByExcelKeepsEveryResultItHolds) {
  const std::string input = corpusFile("poi__47813.xlsx");
  if (input.empty()) GTEST_SKIP() << "corpus file poi__47813.xlsx not available (TW_SHARED_DIR)";
  if (!test::haveOpenpyxl()) GTEST_SKIP() << "needs /usr/bin/python3 with openpyxl";
  const auto wb = openWorkbook(input);
  EXPECT_FALSE(needsCalculation(*wb));
  for (const std::string& w : wb->warnings) EXPECT_EQ(w.find("formula"), std::string::npos) << w;
  test::TempDir dir;
  const std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, kFormatXlsx);
  const std::string before = test::runPython(kStoredResults, input);
  EXPECT_GT(std::count(before.begin(), before.end(), '\n'), 1000);
  EXPECT_TRUE(test::runPython(kStoredResults, out) == before) << "a stored result changed";
}

std::string sheetXml(const std::string& cells) { return "<sheetData>" + cells + "</sheetData>"; }

// The cell as stored, or an empty one where nothing is.
Cell cellAt(const Workbook& wb, const std::string& a1) {
  const auto rc = parseA1(a1);
  return wb.sheets[0]->find(rc->first, rc->second).value_or(Cell());
}

// A stored result counts as the file's unless its calculation properties ask for it to be redone.
TEST(StoredResults, AreRedoneOnlyWhereTheFileAsksOrHasNone) {
  const std::string cells =
      "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*3</f><v>0</v></c><c r=\"C1\"><f>A1+1</f></c>"
      "<c r=\"D1\"><f t=\"array\" ref=\"D1:D2\">OFFSET(A1,0,0,2)</f><v>0</v></c></row>"
      "<row r=\"2\"><c r=\"D2\"><v>0</v></c></row>";
  test::TempDir dir;
  test::writeZip(dir.file("kept.xlsx"), test::package({{"S", sheetXml(cells)}}));
  auto kept = openWorkbook(dir.file("kept.xlsx"));
  EXPECT_EQ(cellAt(*kept, "B1").number, 0);  // the file's own, right or wrong
  EXPECT_EQ(cellAt(*kept, "C1").number, 3);

  auto parts = test::package({{"S", sheetXml(cells)}});
  std::string& book = parts["xl/workbook.xml"];
  book.replace(book.find("</sheets>"), 9, "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>");
  test::writeZip(dir.file("stale.xlsx"), parts);
  auto stale = openWorkbook(dir.file("stale.xlsx"));
  EXPECT_EQ(cellAt(*stale, "B1").number, 6);
  // The placeholders of what we cannot compute go, over the whole range of an array formula.
  EXPECT_EQ(cellAt(*stale, "D1").type, CellType::Empty);
  EXPECT_EQ(cellAt(*stale, "D2").type, CellType::Empty);
  EXPECT_EQ(cellAt(*kept, "D2").number, 0);
  EXPECT_TRUE(stale->staleResults);  // OFFSET is still to be computed
}

// What we cannot compute keeps its formula and no value, said once for the file; a circle of
// formulas shows 0, as the application shows it, and is said too.
TEST(StoredResults, UncomputedFormulasAndCirclesAreSaidOncePerFile) {
  const std::string cells =
      "<row r=\"1\"><c r=\"A1\"><f>OFFSET(B1,0,0)</f></c><c r=\"B1\"><f>A1+1</f></c><c r=\"C1\"><f>INDIRECT(\"A1\")</f></c>"
      "<c r=\"D1\"><f>[1]Sheet1!A1</f></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f>B2+1</f></c><c r=\"B2\"><f>A2*2</f></c><c r=\"C2\"><f>A2+5</f></c></row>";
  test::TempDir dir;
  test::writeZip(dir.file("in.xlsx"), test::package({{"S", sheetXml(cells)}}));
  auto wb = openWorkbook(dir.file("in.xlsx"));
  for (const char* a1 : {"A1", "B1", "C1", "D1"}) {
    EXPECT_EQ(cellAt(*wb, a1).type, CellType::Empty) << a1;
    EXPECT_NE(cellAt(*wb, a1).formula, 0u) << a1;
  }
  EXPECT_EQ(cellAt(*wb, "A2").number, 0);
  EXPECT_EQ(cellAt(*wb, "B2").number, 0);
  EXPECT_EQ(cellAt(*wb, "C2").number, 5);
  ASSERT_EQ(wb->warnings.size(), 2u);
  EXPECT_EQ(wb->warnings[0], "4 formulas not computed (INDIRECT, OFFSET, external reference)");
  EXPECT_EQ(wb->warnings[1], "circular reference at S!A2 (2 formulas depending on their own result): shown as 0");
  EXPECT_TRUE(wb->staleResults);
}

// TODAY and NOW give one moment for every file read through one runtime.
TEST(StoredResults, TodayAndNowAreTheMomentOfTheRuntime) {
  test::TempDir dir;
  test::writeZip(dir.file("in.xlsx"),
                 test::package({{"S", sheetXml("<row r=\"1\"><c r=\"A1\"><f>NOW()</f></c><c r=\"B1\"><f>TODAY()</f></c></row>")}}));
  Runtime runtime;
  auto first = openWorkbook(dir.file("in.xlsx"), runtime);
  auto second = openWorkbook(dir.file("in.xlsx"), runtime);
  EXPECT_EQ(cellAt(*first, "A1").number, cellAt(*second, "A1").number);
  EXPECT_EQ(cellAt(*first, "B1").number, std::floor(cellAt(*first, "A1").number));
  EXPECT_NEAR(cellAt(*first, "A1").number, serialOfMoment(std::time(nullptr), false), 1.0 / 24);
  ASSERT_EQ(first->warnings.size(), 1u);
  char stamp[32];
  const std::time_t moment = runtime.moment();
  std::tm local{};
  localtime_r(&moment, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
  EXPECT_EQ(first->warnings[0], std::string("2 formulas use TODAY or NOW, computed for ") + stamp);
}

}  // namespace
}  // namespace tw::sheet

namespace tw::sheet {
namespace {

// An array formula works on whole ranges and fills the range it was entered over; a normal formula
// takes one cell of a range, the one in its own row.
TEST(StoredResults, ArrayFormulasFillTheirRangeAndNormalOnesIntersect) {
  const std::string cells =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"array\" ref=\"B1:B3\">A1:A3*2</f></c>"
      "<c r=\"C1\"><f t=\"array\" ref=\"C1\">SUM(A1:A3*A1:A3)</f></c><c r=\"D1\"><f>SUM(A1:A3*A1:A3)</f></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"D2\"><f>A1:A3*10</f></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"E3\"><f>B3+1</f></c></row>";
  test::TempDir dir;
  test::writeZip(dir.file("in.xlsx"), test::package({{"S", sheetXml(cells)}}));
  auto wb = openWorkbook(dir.file("in.xlsx"));
  EXPECT_EQ(cellAt(*wb, "B1").number, 2);
  EXPECT_EQ(cellAt(*wb, "B2").number, 4);
  EXPECT_EQ(cellAt(*wb, "B3").number, 6);
  EXPECT_EQ(cellAt(*wb, "E3").number, 7);  // after the array it reads
  EXPECT_EQ(cellAt(*wb, "C1").number, 14);
  EXPECT_EQ(cellAt(*wb, "D1").number, 1);  // A1*A1, the cells in its own row
  EXPECT_EQ(cellAt(*wb, "D2").number, 20);
}

}  // namespace
}  // namespace tw::sheet

namespace tw::sheet {
namespace {

// Our own output asks for a recalculation only while some formula has no result: read again, a
// fully computed one keeps its results, links to other files included.
TEST(StoredResults, AnOutputAsksForRecalculationOnlyWhileAResultIsMissing) {
  test::TempDir dir;
  test::writeZip(dir.file("done.xlsx"),
                 test::package({{"S", sheetXml("<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*3</f></c></row>")}}));
  test::writeZip(dir.file("open.xlsx"),
                 test::package({{"S", sheetXml("<row r=\"1\"><c r=\"A1\"><f>OFFSET(B1,0,0)</f></c></row>")}}));
  for (const auto& [name, stale] : {std::pair{"done", false}, std::pair{"open", true}}) {
    auto wb = openWorkbook(dir.file(std::string(name) + ".xlsx"));
    const std::string out = dir.file(std::string(name) + "-out.xlsx");
    saveWorkbook(*wb, out, kFormatXlsx);
    EXPECT_EQ(openWorkbook(out)->staleResults, stale) << name;
  }
}

}  // namespace
}  // namespace tw::sheet

namespace tw::sheet {
namespace {

// Hostile nesting is refused or cut short, never taken down to the bottom of the stack.
TEST(StoredResults, DeepFormulasEndWithoutExhaustingTheStack) {
  std::string nested(5000, '('), chain = "1";
  nested += "1" + std::string(5000, ')');
  for (int i = 0; i < 3000; ++i) chain += "+1";
  const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  const std::string cells = "<row r=\"1\"><c r=\"A1\"><f>" + nested + "</f></c><c r=\"B1\"><f>" + chain +
                            "</f></c><c r=\"C1\"><f>1+1+1</f></c><c r=\"D1\"><f>" + deep + "</f></c></row>";
  test::TempDir dir;
  test::writeZip(dir.file("in.xlsx"), test::package({{"S", sheetXml(cells)}}));
  auto wb = openWorkbook(dir.file("in.xlsx"));
  EXPECT_EQ(cellAt(*wb, "A1").type, CellType::Empty);
  EXPECT_EQ(cellAt(*wb, "B1").type, CellType::Error);
  EXPECT_EQ(cellAt(*wb, "C1").number, 3);
  ASSERT_EQ(wb->warnings.size(), 1u);
  EXPECT_EQ(cellAt(*wb, "D1").type, CellType::Empty);
  EXPECT_EQ(wb->warnings[0], "2 formulas not computed (formula longer than 8,192 characters, formula nested too deeply)");
}

}  // namespace
}  // namespace tw::sheet
