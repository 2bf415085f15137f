// Cells that show their boolean as a checkbox (Excel 365): the format says so, and a workbook that
// has one carries the feature property bags that define it.
#include <gtest/gtest.h>

#include <filesystem>

#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"

namespace tw::sheet {
namespace {

std::vector<std::string> checkboxCells(const Workbook& wb) {
  std::vector<std::string> out;
  for (const auto& s : wb.sheets) {
    for (uint32_t r = 0; r < s->rows.size(); ++r) {
      for (const Cell& c : s->cells(r)) {
        if (wb.styles[c.style].checkbox) out.push_back(s->name + "!" + cellToA1(r, c.col));
      }
    }
  }
  return out;
}

TEST(CheckboxCells, ComeAlongThroughACopyAndAPasteAndOpenElsewhere) {
  const char* shared = std::getenv("TW_SHARED_DIR");
  const std::string in = shared ? std::string(shared) + "/corpus/features/xlsxwriter__checkbox02.xlsx" : "";
  if (!shared || !std::filesystem::exists(in)) GTEST_SKIP() << "TW_SHARED_DIR does not lead to the feature corpus";
  auto src = readXlsx(in);
  const std::vector<std::string> boxes = checkboxCells(*src);
  ASSERT_FALSE(boxes.empty());

  Workbook out;
  Sheet& pasted = out.addSheet("Pasted");
  copySheetBefore(*src, *src->sheets[0], out, 0);
  paste(copyUsedRange(*src, *src->sheets[0]), out, pasted, 0, 0, PasteKind::All);
  Sheet& values = out.addSheet("Values");
  paste(copyUsedRange(*src, *src->sheets[0]), out, values, 0, 0, PasteKind::Values);
  test::TempDir dir;
  writeXlsx(out, dir.file("out.xlsx"));
  auto back = readXlsx(dir.file("out.xlsx"));
  const std::vector<std::string> got = checkboxCells(*back);
  EXPECT_EQ(got.size(), 2 * boxes.size()) << "the copy's and the paste's, none in the values";
  for (const std::string& b : got) EXPECT_FALSE(b.starts_with("Values!")) << b;
  if (test::haveOpenpyxl()) {
    EXPECT_EQ(test::runPython("import sys, openpyxl\nopenpyxl.load_workbook(sys.argv[1])\nprint('ok')\n",
                              dir.file("out.xlsx")),
              "ok\n");
  }
}

}  // namespace
}  // namespace tw::sheet
