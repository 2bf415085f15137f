#include "combine/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "file_fixtures.h"
#include "spreadsheet/csv/csv_writer.h"
#include "spreadsheet/model/model.h"
#include "spreadsheet/runtime/usable_cores.h"
#include "spreadsheet/workbook_io.h"

namespace tw::combine {
namespace {

using tw::testing::readFile;
using tw::testing::TempDir;

constexpr uint64_t kPlenty = uint64_t(1) << 40;

// Rows that name their file and row, with quoted commas and line breaks, up to `size` bytes.
std::string csvRows(const std::string& tag, size_t size) {
  std::string text = "id,note,amount\r\n";
  for (int r = 0; text.size() < size; ++r) {
    text += tag + "-" + std::to_string(r) + ",\"" + tag + ", row\n" + std::to_string(r) + "\"," +
            std::to_string(r % 1000) + ".25\r\n";
  }
  return text;
}

std::vector<std::string> sheetTexts(const std::string& path) {
  std::unique_ptr<sheet::Workbook> wb = sheet::openWorkbook(path);
  std::vector<std::string> texts;
  for (const auto& s : wb->sheets) texts.push_back(s->name + "\n" + sheet::csvText(*wb, *s));
  return texts;
}

// Each engine keeps what its reading reuses to itself: two combines of the same files at once, each
// reading ahead with an engine of its own, give byte for byte what one combine alone gives.
TEST(ReadAhead, TwoCombinesAtOnceGiveWhatOneGives) {
  TempDir dir;
  const std::vector<std::string> names = {dir.write("a.csv", csvRows("a", size_t(3) << 20)),
                                          dir.write("b.csv", csvRows("b", (size_t(5) << 19) + 333)),
                                          dir.write("c.csv", "a;b\r\n1;2\r\n")};
  const std::string alone = dir.file("alone.csv"), first = dir.file("first.csv"), second = dir.file("second.csv");
  combineFiles(engineApplicationReadingAhead(names, 2, kPlenty), {names, MergeMode::SingleSheet, {}, alone});
  std::thread other(
      [&] { combineFiles(engineApplicationReadingAhead(names, 2, kPlenty), {names, MergeMode::SingleSheet, {}, second}); });
  combineFiles(engineApplicationReadingAhead(names, 2, kPlenty), {names, MergeMode::SingleSheet, {}, first});
  other.join();
  EXPECT_TRUE(readFile(first) == readFile(alone));
  EXPECT_TRUE(readFile(second) == readFile(alone));
}

// Files read ahead, several at once and through windows, must come out exactly as files read one by
// one in their turn: in order, a duplicate twice, in either mode.
TEST(ReadAhead, CombinesAsFilesReadInTheirTurn) {
  TempDir dir;
  const std::string big = dir.write("big.csv", csvRows("big", (size_t(5) << 19) + 333));
  const std::vector<std::string> names = {dir.write("first.csv", csvRows("first", size_t(3) << 20)), big,
                                          dir.write("tiny.csv", "a;b\r\n1;2\r\n"), big,
                                          dir.write("last.csv", csvRows("last", (size_t(3) << 19) + 17))};
  for (MergeMode mode : {MergeMode::SingleSheet, MergeMode::MultipleSheets}) {
    const char* ext = mode == MergeMode::SingleSheet ? ".csv" : ".xlsx";
    const std::string inTurn = dir.file(std::string("in-turn") + ext);
    const std::string ahead = dir.file(std::string("ahead") + ext);
    combineFiles(startEngineApplication, {names, mode, {}, inTurn});
    combineFiles(engineApplicationReadingAhead(names, 3, kPlenty), {names, mode, {}, ahead});
    if (mode == MergeMode::SingleSheet) {
      EXPECT_TRUE(readFile(ahead) == readFile(inTurn));
    } else {
      EXPECT_EQ(sheetTexts(ahead), sheetTexts(inTurn));
    }
  }
}

// A file's failure is thrown when its turn comes, not when it is read ahead: the first file that fails
// in the list is the one named, and nothing is written.
TEST(ReadAhead, AFailureWaitsForItsTurn) {
  TempDir dir;
  const std::string good = dir.write("good.csv", csvRows("good", size_t(2) << 20));
  const std::string damaged = dir.write("damaged.xlsx", "PK\x03\x04 not really a zip package");
  const std::string missing = dir.file("missing.csv");
  const std::string out = dir.write("out.csv", "kept");
  struct Case {
    std::vector<std::string> names;
    std::string named;
  };
  const Case cases[] = {
      {{good, missing, damaged}, "missing.csv"},
      {{good, good, damaged, missing}, "damaged.xlsx"},
      {{missing, good, damaged}, "missing.csv"},
  };
  for (const Case& c : cases) {
    try {
      combineFiles(engineApplicationReadingAhead(c.names, 4, kPlenty),
                   {c.names, MergeMode::SingleSheet, {}, out});
      ADD_FAILURE() << "no failure for " << c.named;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(out), "kept");
  }
}

TEST(ReadAhead, TakesOnlyWhatItReadInTheExpectedOrder) {
  TempDir dir;
  const std::string a = dir.write("a.csv", csvRows("a", 100000)),
                    b = dir.write("b.csv", csvRows("b", 100000)),
                    c = dir.write("c.csv", csvRows("c", 100000)), tiny = dir.write("tiny.csv", "1\r\n");
  sheet::Runtime runtime;
  {
    ReadAhead ahead({a, b, tiny, c}, 2, kPlenty);
    EXPECT_FALSE(ahead.take(a, runtime));  // the first is opened by the caller while the others are read
    std::optional<sheet::WorkbookParts> parts = ahead.take(b, runtime);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->book->sheets[0]->name, "b");
    EXPECT_FALSE(ahead.take(tiny, runtime));  // too small to be worth a thread: left for its turn
    parts = ahead.take(c, runtime);           // and the one after it read ahead all the same
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->book->sheets[0]->name, "c");
    EXPECT_FALSE(ahead.take(c, runtime));  // past the end
  }
  {
    ReadAhead ahead({a, b, c}, 2, kPlenty);
    EXPECT_FALSE(ahead.take(a, runtime));
    EXPECT_FALSE(ahead.take(c, runtime));  // out of order: reading ahead ends
    EXPECT_FALSE(ahead.take(b, runtime));
  }
  for (auto [depth, budget] : {std::pair<size_t, uint64_t>{0, kPlenty}, {2, 0}}) {
    ReadAhead ahead({a, b, c}, depth, budget);
    EXPECT_FALSE(ahead.take(a, runtime));
    EXPECT_FALSE(ahead.take(b, runtime));
    EXPECT_FALSE(ahead.take(c, runtime));
  }
}

// However few the files, one may be read ahead: the run holds one being pasted anyway.
TEST(ReadAhead, OneFileAheadWhateverTheirCount) {
  if (sheet::usableCores() < 4) GTEST_SKIP() << "nothing is read ahead on fewer than four cores";
  TempDir dir;
  const std::string a = dir.write("a.csv", csvRows("a", 200000)),
                    b = dir.write("b.csv", csvRows("b", 200000));
  sheet::Runtime runtime;
  std::unique_ptr<ReadAhead> ahead = ReadAhead::forThisMachine({a, b});
  EXPECT_FALSE(ahead->take(a, runtime));
  EXPECT_TRUE(ahead->take(b, runtime));
}

}  // namespace
}  // namespace tw::combine
