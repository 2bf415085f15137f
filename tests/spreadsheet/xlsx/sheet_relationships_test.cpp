// A sheet that has notes, hyperlinks and tables at once names them all in one relationships part.
#include <gtest/gtest.h>

#include <filesystem>

#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx/xlsx_writer.h"

namespace tw::sheet {
namespace {

TEST(SheetRelationships, NotesHyperlinksAndTablesOfOneSheetAllComeBack) {
  const char* shared = std::getenv("TW_SHARED_DIR");
  const std::string in = shared ? std::string(shared) + "/corpus/features/xlsxwriter__table05.xlsx" : "";
  if (!shared || !std::filesystem::exists(in)) GTEST_SKIP() << "TW_SHARED_DIR does not lead to the feature corpus";
  auto wb = readXlsx(in);
  const Sheet& s = *wb->sheets[0];
  ASSERT_FALSE(s.notes.empty());
  ASSERT_FALSE(s.hyperlinks.empty());
  ASSERT_FALSE(s.tables.empty());
  test::TempDir dir;
  writeXlsx(*wb, dir.file("out.xlsx"));
  auto back = readXlsx(dir.file("out.xlsx"));
  EXPECT_TRUE(back->warnings.empty()) << back->warnings[0];
  const Sheet& b = *back->sheets[0];
  EXPECT_EQ(b.notes.size(), s.notes.size());
  EXPECT_EQ(b.hyperlinks.size(), s.hyperlinks.size());
  EXPECT_EQ(b.tables.size(), s.tables.size());
  // Each part once: a second entry of one name is a package readers refuse or read differently.
  EXPECT_EQ(test::runPython("import sys, zipfile\nn = zipfile.ZipFile(sys.argv[1]).namelist()\n"
                            "print(len(n) == len(set(n)))\n",
                            dir.file("out.xlsx")),
            "True\n");
}

}  // namespace
}  // namespace tw::sheet
