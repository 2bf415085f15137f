// The combine operation end to end through our engine, on real files, with the output read back by
// an independent reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/file_fixtures.h"

namespace tw::combine {
namespace {

using tw::testing::haveOpenpyxl;
using tw::testing::makeXlsx;
using tw::testing::readFile;
using tw::testing::readWithOpenpyxl;
using tw::testing::TempDir;
using Lines = std::vector<std::string>;

void combineInto(const std::vector<std::string>& names, const std::string& output,
                 MergeMode mode = MergeMode::SingleSheet, bool plainText = false) {
  combineFiles(startEngineApplication, {names, mode, [plainText] { return plainText; }, output});
}

bool notBuiltYet(const Error& e) {
  return std::string(e.what()).find("not supported yet") != std::string::npos;
}

// Reading and writing the other formats arrive on their own; until then a test that needs one skips.
#define OR_SKIP_UNTIL_BUILT(statement)            \
  try {                                           \
    statement;                                    \
  } catch (const Error& e) {                      \
    if (notBuiltYet(e)) GTEST_SKIP() << e.what(); \
    throw;                                        \
  }

#define NEED_OPENPYXL() \
  if (!haveOpenpyxl()) GTEST_SKIP() << "needs /usr/bin/python3 with openpyxl to read the output"

TEST(CombineOnFiles, StackedBlocksStartInRowTwoAndFollowOneAnotherWithDuplicatesKept) {
  NEED_OPENPYXL();
  TempDir dir;
  const std::string a = dir.write("a.csv", "x,1\ny,2\nz,3\n");
  const std::string b = dir.write("b.csv", "p,10\nq,20\nr,30\n");
  const std::string out = dir.file("out.xlsx");
  combineInto({a, b, a}, out);
  EXPECT_EQ(readWithOpenpyxl(dir, out),
            (Lines{
                "# Sheet1",        "A2 s x General", "B2 n 1 General",  "A3 s y General",  "B3 n 2 General",
                "A4 s z General",  "B4 n 3 General", "A5 s p General",  "B5 n 10 General", "A6 s q General",
                "B6 n 20 General", "A7 s r General", "B7 n 30 General", "A8 s x General",  "B8 n 1 General",
                "A9 s y General",  "B9 n 2 General", "A10 s z General", "B10 n 3 General",
            }));
}

TEST(CombineOnFiles, ABlockFromC5LandsInColumnA) {
  NEED_OPENPYXL();
  TempDir dir;
  const std::string first = dir.write("first.csv", "head\n");
  const std::string offset =
      makeXlsx(dir, "offset.xlsx", R"([{"name": "S", "cells": [["C5", "c5"], ["D5", 1], ["C6", "c6"]]}])");
  const std::string out = dir.file("out.xlsx");
  OR_SKIP_UNTIL_BUILT(combineInto({first, offset}, out));
  EXPECT_EQ(readWithOpenpyxl(dir, out),
            (Lines{"# Sheet1", "A2 s head General", "A3 s c5 General", "B3 n 1 General", "A4 s c6 General"}));
}

// A values paste keeps the number format, so that every value still shows as it did ("3.10" stays
// "3.10", a date stays a date); fonts, fills and formulas stay behind.
TEST(CombineOnFiles, PlainTextDropsFormulasAndFormattingWhileAFullPasteKeepsThem) {
  NEED_OPENPYXL();
  TempDir dir;
  const std::string in =
      makeXlsx(dir, "in.xlsx",
               R"([{"name": "S", "cells": [["A1", 1.5, "0.00", null, true], ["B1", 3, "0.0", "A1*2"]]}])");

  const std::string full = dir.file("full.xlsx");
  OR_SKIP_UNTIL_BUILT(combineInto({in}, full, MergeMode::SingleSheet, false));
  // The formula moves with its block: row 1 became row 2.
  EXPECT_EQ(readWithOpenpyxl(dir, full), (Lines{"# Sheet1", "A2 n 1.5 0.00 bold", "B2 f =A2*2 0.0"}));

  const std::string plain = dir.file("plain.xlsx");
  combineInto({in}, plain, MergeMode::SingleSheet, true);
  EXPECT_EQ(readWithOpenpyxl(dir, plain), (Lines{"# Sheet1", "A2 n 1.5 0.00", "B2 n 3 0.0"}));
}

TEST(CombineOnFiles, MultipleSheetsComeOutInOrderBeforeTheBlankSheet) {
  NEED_OPENPYXL();
  TempDir dir;
  const std::string ab = makeXlsx(
      dir, "ab.xlsx", R"([{"name": "A", "cells": [["A1", "a"]]}, {"name": "B", "cells": [["B2", 2]]}])");
  const std::string c = dir.write("C.csv", "c\n");
  const std::string out = dir.file("out.xlsx");
  OR_SKIP_UNTIL_BUILT(combineInto({ab, c}, out, MergeMode::MultipleSheets));
  EXPECT_EQ(readWithOpenpyxl(dir, out),
            (Lines{"# A", "A1 s a General", "# B", "B2 n 2 General", "# C", "A1 s c General", "# Sheet1"}));
}

TEST(CombineOnFiles, TheSameSheetNameTwiceGetsANumberedName) {
  NEED_OPENPYXL();
  TempDir dir;
  const std::string c = dir.write("C.csv", "c\n");
  const std::string out = dir.file("out.xlsx");
  combineInto({c, c}, out, MergeMode::MultipleSheets);
  EXPECT_EQ(readWithOpenpyxl(dir, out),
            (Lines{"# C", "A1 s c General", "# C (2)", "A1 s c General", "# Sheet1"}));
}

TEST(CombineOnFiles, TheOutputFormatFollowsTheExtensionWhateverItsCase) {
  TempDir dir;
  const std::string in = dir.write("in.csv", "a,1\nb,2\n");
  struct Case {
    std::string name;
    std::string magic;  // the first bytes of the file written; empty: comma-separated text
  };
  const std::vector<Case> cases = {
      {"Result.CSV", ""},           {"Result.xls", "\xD0\xCF\x11\xE0"}, {"Result.xlsm", "PK\x03\x04"},
      {"Result.txt", "PK\x03\x04"}, {"Result", "PK\x03\x04"},
  };
  for (const Case& c : cases) {
    const std::string out = dir.file(c.name);
    try {
      combineInto({in}, out);
    } catch (const Error& e) {
      if (!notBuiltYet(e)) ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    const std::string bytes = readFile(out);
    if (c.magic.empty()) {
      EXPECT_NE(bytes.find("a,1\r\nb,2\r\n"), std::string::npos) << c.name << ": " << bytes;
    } else {
      EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.name;
    }
  }
  if (haveOpenpyxl()) {
    EXPECT_EQ(readWithOpenpyxl(dir, dir.file("Result.txt")),
              (Lines{"# Sheet1", "A2 s a General", "B2 n 1 General", "A3 s b General", "B3 n 2 General"}));
  }
}

TEST(CombineOnFiles, AFailureHalfwayWritesNothingAndLeavesAnExistingOutputAlone) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) names.push_back(dir.write(std::to_string(i) + ".csv", "row\n"));
  std::filesystem::remove(names[2]);

  const std::string fresh = dir.file("fresh.xlsx");
  try {
    combineInto(names, fresh);
    FAIL() << "a missing input must fail the run";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("3.csv"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));

  const std::string existing = dir.write("existing.csv", "keep me\r\n");
  EXPECT_THROW(combineInto(names, existing), Error);
  EXPECT_EQ(readFile(existing), "keep me\r\n");
  EXPECT_EQ(dir.entries(), (Lines{"1.csv", "2.csv", "4.csv", "5.csv", "existing.csv"}));  // no temporaries
}

TEST(CombineOnFiles, ADamagedInputFailsWithItsName) {
  TempDir dir;
  const std::string good = dir.write("good.csv", "a\n");
  const std::string bad = dir.write("bad.xlsx", std::string("PK\x03\x04", 4) + "not really a zip");
  try {
    combineInto({good, bad}, dir.file("out.xlsx"));
    FAIL() << "a damaged input must fail the run";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.xlsx"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
}

// Whatever the output's name, when it is one of the inputs nothing starts and the input stays whole.
TEST(CombineOnFiles, AnOutputThatIsOneOfTheInputsIsRefusedBeforeAnythingIsRead) {
  TempDir dir;
  const std::string a = dir.write("a.csv", "x,1\n");
  const std::string b = dir.write("b.csv", "y,2\n");
  std::filesystem::create_symlink(a, dir.file("link.csv"));
  std::filesystem::create_hard_link(a, dir.file("hard.csv"));
  for (const std::string& out : {a, dir.file("link.csv"), dir.file("hard.csv"), dir.file("sub/../a.csv")}) {
    std::filesystem::create_directories(dir.file("sub"));
    bool started = false;
    const StartApplication start = [&started] {
      started = true;
      return startEngineApplication();
    };
    try {
      combineFiles(start, {{b, a}, MergeMode::SingleSheet, {}, out});
      ADD_FAILURE() << out << " was written";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("the input \"" + a + "\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(started) << out;
    EXPECT_EQ(readFile(a), "x,1\n") << out;
  }
}

// A block that no longer fits the stacked sheet fails naming its file, whether it would pass the last
// row or the sheet is full to its last row already; nothing is written.
TEST(CombineOnFiles, ABlockThatDoesNotFitFailsNamingItsFile) {
  TempDir dir;
  const auto rows = [](size_t n) {
    std::string text;
    text.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) text += "1\n";
    return text;
  };
  const std::string more = dir.write("more.csv", rows(10));
  const struct {
    size_t firstRows;
    const char* says;
  } cases[] = {
      {1048570, "10 rows pasted at row 1048572 would pass the last row"},
      {1048575, "its last row, 1048576, is used already"},
  };
  for (const auto& c : cases) {
    const std::string first = dir.write("first.csv", rows(c.firstRows));
    const std::string out = dir.file("out.csv");
    try {
      combineInto({first, more}, out);
      ADD_FAILURE() << c.firstRows << " rows and 10 more fitted";
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Cannot add \"" + more + "\": The data does not fit on one sheet"), std::string::npos)
          << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace tw::combine
