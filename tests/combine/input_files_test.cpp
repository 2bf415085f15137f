#include "combine/input_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace tw::combine {
namespace {

namespace fs = std::filesystem;

TEST(Destekleniyormu, LooksAtTheLowerCasedLastExtensionOfTheLastName) {
  const std::map<std::string, bool> cases = {
      {"/data/REPORT.XLSX", true},  {"/data/data.2024.csv", true}, {"/data/old.Xls", true},
      {"/data/macro.xlsm", false},  {"/data/notes.txt", false},    {"/data/noextension", false},
      {"/data/x.csv/inner", false}, {"/data/book.csv.gz", false},  {"/data/book.", false},
      {"/data/.csv", true},         {"relative.xlsx", true},       {"/data/book.csv ", false},
  };
  for (const auto& [name, supported] : cases) EXPECT_EQ(Destekleniyormu(name), supported) << name;
}

class FolderSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tw_search_XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const char* f : {"a.csv", ".hidden.xlsx", "notes.txt", "C.XLS", "macro.xlsm", "noext", "sub/d.csv",
                          "sub/deeper/e.xlsx", "sub/deeper/f.txt", "x.csv/inside.xls"}) {
      fs::create_directories((root_ / f).parent_path());
      std::ofstream(root_ / f) << "1\n";
    }
    // Links back up: into the folder being searched, and into the top folder.
    fs::create_directory_symlink(root_, root_ / "sub" / "deeper" / "loop");
    fs::create_directory_symlink("..", root_ / "sub" / "up");
    ::mkfifo((root_ / "pipe.csv").c_str(), 0600);  // opening it to read would wait for ever
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> Search(const std::string& dir, bool subfolders) {
    std::vector<std::string> found;
    AddAllFilesInDir(dir, subfolders, [&](const std::string& p) { found.push_back(p); });
    return found;
  }
  std::string P(const char* rel) const { return (root_ / rel).string(); }

  fs::path root_;
};

TEST(NameOrder, NumbersByTheirValueLettersWithoutCase) {
  struct Case {
    const char *a, *b;
    int order;
  };
  for (const Case& c : {Case{"file2", "file10", -1}, Case{"file10", "file9", 1}, Case{"File1", "file2", -1},
                        Case{"file01", "file1", -1}, Case{"file1", "file1", 0}, Case{"a.csv", "B.csv", -1},
                        Case{"file3", "file3.csv", -1}, Case{"x99999999999999999999", "x100000000000000000000", -1},
                        Case{"big08", "big09", -1}, Case{"2024-1-5", "2024-1-10", -1}}) {
    EXPECT_EQ(NameOrder(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(NameOrder(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

TEST_F(FolderSearchTest, FirstLevelOnlyInNameOrderHiddenIncluded) {
  auto found = Search(root_.string(), false);
  // By name, letters without regard to case: not the file system's hash order.
  EXPECT_EQ(found, (std::vector<std::string>{P(".hidden.xlsx"), P("a.csv"), P("C.XLS")}));
  // A trailing separator is not doubled.
  EXPECT_EQ(Search(root_.string() + "/", false), found);
}

TEST_F(FolderSearchTest, SubfoldersAtEveryLevelAndLinkLoopsEnd) {
  auto found = Search(root_.string(), true);
  std::vector<std::string> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected = {
      P(".hidden.xlsx"),      P("C.XLS"),           P("a.csv"), P("sub/d.csv"),
      P("sub/deeper/e.xlsx"), P("x.csv/inside.xls")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);  // each once: the loops were not followed back

  // A subfolder's files stand together, where the subfolder was met.
  auto first_sub =
      std::find_if(found.begin(), found.end(), [&](auto& p) { return p.starts_with(P("sub/")); });
  ASSERT_NE(first_sub, found.end());
  EXPECT_TRUE(std::all_of(first_sub, first_sub + 2, [&](auto& p) { return p.starts_with(P("sub/")); }));
}

TEST_F(FolderSearchTest, LinkedFolderIsSearchedOnce) {
  fs::path other = root_.string() + "_other";
  fs::create_directories(other);
  std::ofstream(other / "g.csv") << "1\n";
  fs::create_directory_symlink(other, root_ / "link1");
  fs::create_directory_symlink(other, root_ / "link2");
  auto found = Search(root_.string(), true);
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](auto& p) { return p.ends_with("/g.csv"); }), 1);
  fs::remove_all(other);
}

TEST_F(FolderSearchTest, UnlistableFolderAddsNothing) {
  EXPECT_TRUE(Search(P("missing"), true).empty());
  EXPECT_TRUE(Search(P("a.csv"), true).empty());
}

TEST_F(FolderSearchTest, MixedDrop) {
  std::vector<std::string> found;
  auto add = [&](const std::string& p) { found.push_back(p); };
  for (const char* dropped : {"notes.txt", "sub", "C.XLS", "x.csv", "pipe.csv", "macro.xlsm", "a.csv"})
    AddDroppedPath(P(dropped), false, add);
  EXPECT_EQ(found, (std::vector<std::string>{P("sub/d.csv"), P("C.XLS"), P("x.csv/inside.xls"), P("a.csv")}));

  found.clear();
  AddDroppedPath(P("sub/up"), false, add);  // a link to a folder counts as a folder
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{P("sub/up/.hidden.xlsx"), P("sub/up/C.XLS"), P("sub/up/a.csv")}));
}

}  // namespace
}  // namespace tw::combine
