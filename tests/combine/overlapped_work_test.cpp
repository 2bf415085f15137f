// Our engine pastes and copies sheets on a worker thread while the next file is opened: the result must
// be the same as one call after the other, and a failure of that work must still stop the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <thread>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/file_fixtures.h"
#include "spreadsheet/model/model.h"
#include "spreadsheet/workbook_io.h"

namespace tw::combine {
namespace {

using tw::testing::TempDir;
using Lines = std::vector<std::string>;

// Enough for each block to be pasted on the worker thread.
constexpr int kRows = int(kCellsWorthAThread);

// File k holds rows "k-r,k*100000+r": every value says where it came from.
std::vector<std::string> distinctFiles(const TempDir& dir, int count) {
  std::vector<std::string> names;
  for (int k = 1; k <= count; ++k) {
    std::string text;
    for (int r = 1; r <= kRows; ++r) text += std::to_string(k) + "-" + std::to_string(r) + "," +
                                             std::to_string(k * 100000 + r) + "\n";
    names.push_back(dir.write("f" + std::to_string(k) + ".csv", text));
  }
  return names;
}

// The rows of `s` that do not hold what the files hold, given that file `firstFile` begins in row
// `firstRow` (0-based) and the files follow one another; and a note when the rows end too soon or late.
Lines mismatches(const sheet::Workbook& wb, const sheet::Sheet& s, uint32_t firstRow, int firstFile, int files) {
  Lines out;
  const size_t end = firstRow + size_t(files) * kRows;
  if (s.rows.size() != end) out.push_back(s.name + " ends in row " + std::to_string(s.rows.size()));
  for (uint32_t row = firstRow; row < s.rows.size(); ++row) {
    std::string line;
    for (const sheet::Cell& c : s.cells(row)) {
      line += c.type == sheet::CellType::String ? std::string(wb.strings.get(c.text))
                                                : std::to_string(int64_t(c.number));
      line += ",";
    }
    const int k = firstFile + int(row - firstRow) / kRows, r = int(row - firstRow) % kRows + 1;
    if (line != std::to_string(k) + "-" + std::to_string(r) + "," + std::to_string(k * 100000 + r) + ",") {
      out.push_back(s.name + " row " + std::to_string(row + 1) + ": " + line);
    }
  }
  return out;
}

// The work is held back, so the source is closed and the next file opened while it still reads.
TEST(OverlappedWork, ASourceClosedBeforeItsPasteOrCopyFinishesArrivesWhole) {
  TempDir dir;
  const std::vector<std::string> names = distinctFiles(dir, 4);
  const StartApplication slow = [] {
    return startEngineApplicationWithHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
  };

  const std::string stacked = dir.file("stacked.xlsx");
  combineFiles(slow, {names, MergeMode::SingleSheet, {}, stacked});
  auto wb = sheet::openWorkbook(stacked);
  ASSERT_EQ(wb->sheets.size(), 1u);
  EXPECT_EQ(mismatches(*wb, *wb->sheets[0], 1, 1, 4), Lines{});

  const std::string apart = dir.file("apart.xlsx");
  combineFiles(slow, {names, MergeMode::MultipleSheets, {}, apart});
  wb = sheet::openWorkbook(apart);
  ASSERT_EQ(wb->sheets.size(), 5u);
  for (int k = 1; k <= 4; ++k) {
    const sheet::Sheet& s = *wb->sheets[size_t(k - 1)];
    EXPECT_EQ(s.name, "f" + std::to_string(k));
    EXPECT_EQ(mismatches(*wb, s, 0, k, 1), Lines{});
  }
}

// A failure of the first piece of work shows at the next call; one of the last, only at saving: either
// way the run fails with the engine's message and writes nothing.
TEST(OverlappedWork, AFailureOfTheWorkStopsTheRunAndWritesNothing) {
  TempDir dir;
  const std::vector<std::string> names = distinctFiles(dir, 3);
  struct Case {
    MergeMode mode;
    int failingWork;  // 1-based
    bool outOfMemory;
  };
  const std::vector<Case> cases = {
      {MergeMode::SingleSheet, 1, true},
      {MergeMode::SingleSheet, 3, false},
      {MergeMode::MultipleSheets, 1, false},
      {MergeMode::MultipleSheets, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.mode)) + " failing " + std::to_string(c.failingWork));
    std::atomic<int> started = 0;
    const StartApplication failing = [&] {
      return startEngineApplicationWithHook([&] {
        if (++started != c.failingWork) return;
        if (c.outOfMemory) throw std::bad_alloc();
        throw sheet::Error("The paste went wrong.");
      });
    };
    const std::string out = dir.file("out.csv");
    try {
      combineFiles(failing, {names, c.mode, {}, out});
      ADD_FAILURE() << "the failure was lost";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.outOfMemory ? "There is not enough memory to complete this operation."
                                           : "The paste went wrong.");
    }
    EXPECT_EQ(started, c.failingWork);  // nothing more was started after it
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(dir.entries(), (Lines{"f1.csv", "f2.csv", "f3.csv"}));
  }
}

// Each call into a workbook that a paste or sheet copy is still writing must find that work done.
TEST(OverlappedWork, EveryCallIntoTheTargetOfWorkInFlightSeesItsResult) {
  TempDir dir;
  const std::string source = distinctFiles(dir, 1)[0];
  const std::string out = dir.file("out.csv");
  auto lines = [](const std::string& path) {
    const std::string text = tw::testing::readFile(path);
    return int(std::count(text.begin(), text.end(), '\n'));
  };
  using Observe = std::function<int(Application&, Workbook& target)>;
  struct Case {
    const char* call;
    bool sheetCopy;  // else a paste of the source's rows at A1 of the target's only sheet
    Observe observe;
    int expected;
  };
  const std::vector<Case> cases = {
      {"SheetsCount", true, [](Application&, Workbook& t) { return t.SheetsCount(); }, 2},
      {"Worksheets", true, [](Application&, Workbook& t) { return t.Worksheets(1).SpecialCellsRow(kCellTypeLastCell); },
       kRows},
      {"Sheets", false, [](Application&, Workbook& t) { return t.Sheets(1).SpecialCellsRow(kCellTypeLastCell); },
       kRows},
      {"SaveAs", false,
       [&](Application&, Workbook& t) {
         t.SaveAs(out, kFileFormatCsv);
         return lines(out);
       },
       kRows},
      {"UsedRangeCopy", false,
       [&](Application& app, Workbook& t) {
         Worksheet& sheet = t.Sheets(1);
         sheet.UsedRangeCopy();
         Workbook& other = app.WorkbooksAdd();
         other.Sheets(1).GetRange("A1")->PasteSpecial();
         other.SaveAs(out, kFileFormatCsv);
         return lines(out);
       },
       kRows},
      {"GetRange", false,
       [](Application&, Workbook& t) {
         Worksheet& sheet = t.Sheets(1);
         sheet.GetRange("A" + std::to_string(kRows + 1))->PasteSpecial(kPasteValues);
         return sheet.SpecialCellsRow(kCellTypeLastCell);
       },
       2 * kRows},
      {"Copy", false,
       [](Application& app, Workbook& t) {
         Workbook& other = app.WorkbooksAdd();
         t.Sheets(1).Copy(other.Sheets(1));
         return other.Sheets(1).SpecialCellsRow(kCellTypeLastCell);
       },
       kRows},
      {"Close", false,
       [](Application& app, Workbook& t) {
         t.Close(false);
         return app.WorkbooksAdd().SheetsCount();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto app = startEngineApplicationWithHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    Workbook& target = app->WorkbooksAdd();
    Workbook& from = app->WorkbooksOpen(source);
    if (c.sheetCopy) {
      from.Sheets(1).Copy(target.Sheets(1));
    } else {
      from.Sheets(1).UsedRangeCopy();
      target.Sheets(1).GetRange("A1")->PasteSpecial();
    }
    EXPECT_EQ(c.observe(*app, target), c.expected);
    app->Quit();
  }
}

// A large CSV file is read in two parts at once, kept apart until something other than a paste of the
// whole sheet needs it whole: every way of using the source gives the same rows.
TEST(OverlappedWork, AFileReadInTwoPartsArrivesWholeWhateverIsAskedOfIt) {
  TempDir dir;
  std::string text;
  int rows = 0;
  while (text.size() < (size_t(3) << 19)) {
    ++rows;
    text += "r" + std::to_string(rows) + "," + std::to_string(rows * 7) + "\r\n";
  }
  const std::string big = dir.write("big.csv", text);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  auto app = startEngineApplication();
  Workbook& target = app->WorkbooksAdd();
  Worksheet& dest = target.Worksheets(1);
  Workbook& source = app->WorkbooksOpen(big);
  Worksheet& sheet = source.Sheets(1);
  sheet.UsedRangeCopy();
  dest.GetRange("A1")->PasteSpecial();
  // The clip is taken from the parts; the source is then made whole before the clip is pasted again.
  sheet.UsedRangeCopy();
  EXPECT_EQ(sheet.SpecialCellsRow(kCellTypeLastCell), rows);
  dest.GetRange("A" + std::to_string(rows + 1))->PasteSpecial(kPasteValues);
  // And a whole sheet copied from a source read in parts.
  Workbook& again = app->WorkbooksOpen(big);
  again.Sheets(1).Copy(target.Sheets(1));
  again.Close();
  source.Close(false);

  const std::string copied = dir.file("copied.csv");
  target.SaveAs(copied, kFileFormatCsv, "", "", false, false);
  EXPECT_TRUE(read(copied) == text);
  Workbook& check = app->WorkbooksAdd();
  target.Sheets(2).Copy(check.Worksheets(1));  // the stack, which the copy pushed to second place
  const std::string stacked = dir.file("stacked.csv");
  check.SaveAs(stacked, kFileFormatCsv, "", "", false, false);
  EXPECT_TRUE(read(stacked) == text + text);
  app->Quit();
}

// Large files are read into memory that the next file's reading continues in, and the stack takes
// their rows over rather than copying them: each file must keep its bytes while the next is read, and
// the output must hold every file whole, whatever size each ends at.
TEST(OverlappedWork, LargeFilesTakenOverOneAfterAnotherKeepTheirBytes) {
  TempDir dir;
  std::vector<std::string> names;
  std::string expected = ",,,,\r\n";  // the stack begins in row 2, the output in row 1
  const size_t sizes[] = {(size_t(9) << 19) + 4321, size_t(5) << 20, (size_t(17) << 18) + 777};
  for (int k = 0; k < 3; ++k) {
    std::string text;
    for (int r = 0; text.size() < sizes[k]; ++r) {
      text += std::to_string(k) + "-" + std::to_string(r) + ",\"file " + std::to_string(k) + ", row " +
              std::to_string(r) + "\"," + std::to_string(r % 997) + "." + std::to_string(r % 10) + "5,cat" +
              std::to_string(r % 7) + ",00" + std::to_string(k) + "\r\n";
    }
    names.push_back(dir.write("f" + std::to_string(k) + ".csv", text));
    expected += text;
  }
  const std::string out = dir.file("stacked.csv");
  combineFiles(startEngineApplication, {names, MergeMode::SingleSheet, {}, out});
  std::ifstream in(out, std::ios::binary);
  const std::string got(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace tw::combine
