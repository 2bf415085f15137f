#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <filesystem>
#include <thread>

#include "spreadsheet/csv/csv_reader.h"
#include "spreadsheet/io/atomic_output.h"
#include "spreadsheet/workbook_io.h"
#include "test_files.h"

namespace tw::sheet {
namespace {

size_t filesIn(const test::TempDir& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(AtomicOutput, FailureLeavesTheOldFileAndNoLeftovers) {
  test::TempDir dir;
  std::string out = dir.file("Result.xlsx");
  test::writeFile(out, "old content");
  EXPECT_THROW(writeAtomically(out,
                               [](const std::string& temp) {
                                 test::writeFile(temp, "half");
                                 throw Error("boom");
                               }),
               Error);
  EXPECT_EQ(test::readFile(out), "old content");
  EXPECT_EQ(filesIn(dir), 1u);

  // A writer's message about the temporary file reaches the user with the output's own name.
  try {
    writeAtomically(out, [](const std::string& temp) { throw Error("Cannot save \"" + temp + "\": disk full"); });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot save \"" + out + "\": disk full");
  }

  writeAtomically(out, [](const std::string& temp) { test::writeFile(temp, "new"); });
  EXPECT_EQ(test::readFile(out), "new");
  EXPECT_EQ(filesIn(dir), 1u);
}

// The file a save replaces is let go after the rename, not kept: saving over the same name again and
// again neither leaves files behind nor holds descriptors; a FIFO of that name is replaced, not opened
// and waited on.
TEST(AtomicOutput, ReplacingAFileLetsTheOldOneGo) {
  test::TempDir dir;
  const std::string out = dir.file("Result.csv");
  writeAtomically(out, [](const std::string& temp) { test::writeFile(temp, "first"); });
  const size_t before = openDescriptors();
  for (int i = 0; i < 100; ++i) {
    writeAtomically(out, [i](const std::string& temp) { test::writeFile(temp, std::string(100000, char('a' + i % 26))); });
  }
  EXPECT_EQ(test::readFile(out), std::string(100000, char('a' + 99 % 26)));
  EXPECT_EQ(filesIn(dir), 1u);
  size_t after = openDescriptors();
  for (int wait = 0; wait < 100 && after > before; ++wait) {  // the last few may still be closing
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = openDescriptors();
  }
  EXPECT_LE(after, before);

  const std::string fifo = dir.file("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeAtomically(fifo, [](const std::string& temp) { test::writeFile(temp, "not a pipe"); });
  EXPECT_EQ(test::readFile(fifo), "not a pipe");
}

// The processes started by this one that hold the file with the given device and inode open.
std::vector<pid_t> childrenHolding(dev_t dev, ino_t ino) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
    const pid_t pid = std::atoi(p->path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(p->path() / "stat");
    std::string line;
    std::getline(stat, line);
    // After the command name in parentheses: the state, then the parent's pid.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || std::atoi(line.c_str() + close + 4) != ::getpid()) continue;
    std::error_code fdError;
    for (fs::directory_iterator f(p->path() / "fd", fdError); !fdError && f != end; f.increment(fdError)) {
      struct stat st;
      if (::stat(f->path().c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) found.push_back(pid);
    }
  }
  return found;
}

// A program that ends right after saving hands the file it replaced to a helper process, so that its
// exit does not wait for the old file's pages to be dropped: the program keeps no descriptor, and the
// helper holds the old file.
TEST(AtomicOutput, AProgramAboutToEndHandsTheReplacedFileToAHelper) {
  test::TempDir dir;
  const std::string out = dir.file("Result.csv");
  test::writeFile(out, "old");
  struct stat old;
  ASSERT_EQ(::stat(out.c_str(), &old), 0);
  const size_t before = openDescriptors();
  setReplacedFiles(ReplacedFiles::CloseAfterExit);
  writeAtomically(out, [](const std::string& temp) { test::writeFile(temp, "new"); });
  setReplacedFiles(ReplacedFiles::CloseOnThread);
  EXPECT_EQ(test::readFile(out), "new");
  EXPECT_EQ(openDescriptors(), before + 1);  // the pipe whose closing at exit tells the helper to end
  EXPECT_EQ(childrenHolding(old.st_dev, old.st_ino).size(), 1u);
}

// A large file is brought to disk in steps while it is written; a step that fails is reported when the
// writer finishes, as the final sync (on a descriptor opened later) might not see it.
TEST(AtomicOutput, WritingBehindSyncsInStepsAndReportsAFailedStep) {
  test::TempDir dir;
  const std::string path = dir.file("big.csv");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(size_t(1) << 20, 'x');
  uint64_t size = 0;
  {
    WriteBehind behind;
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
      size += chunk.size();
      behind.wrote(fd, size);
    }
    EXPECT_EQ(behind.finish(), 0);
  }
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(path), size);

  WriteBehind broken;
  broken.wrote(-1, uint64_t(64) << 20);
  EXPECT_EQ(broken.finish(), EBADF);
}

TEST(SaveWorkbook, FailsClearlyWithoutTouchingAnExistingFile) {
  test::TempDir dir;
  auto wb = newWorkbook();
  EXPECT_THROW(saveWorkbook(*wb, dir.file("no/such/folder/out.csv"), kFormatCsv), Error);
  EXPECT_THROW(saveWorkbook(*wb, dir.path().string(), kFormatXlsx), Error);

  // A text too long for a cell of the format fails the save, and the old output stays.
  std::string out = dir.file("out.xlsx");
  test::writeFile(out, "old");
  setString(*wb, *wb->sheets[0], 0, 0, std::string(40000, 'a'));
  try {
    saveWorkbook(*wb, out, kFormatXlsx);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("A1"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::readFile(out), "old");
  EXPECT_EQ(filesIn(dir), 1u);
}

TEST(OpenWorkbook, DecidesTheFormatByContentNotName) {
  test::TempDir dir;
  // A CSV named .xlsx opens as CSV; a zip named .csv goes to the XLSX reader, which then decides.
  test::writeFile(dir.file("text.xlsx"), "a,b\r\n");
  EXPECT_EQ(openWorkbook(dir.file("text.xlsx"))->format, FileFormat::Csv);
  test::writeFile(dir.file("zip.csv"), std::string("PK\x03\x04garbage", 11));
  EXPECT_THROW(openWorkbook(dir.file("zip.csv")), Error);
  test::writeFile(dir.file("cfb.csv"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1garbage", 15));
  EXPECT_THROW(openWorkbook(dir.file("cfb.csv")), Error);
}

// Each must be refused at once with what it is; a FIFO with no writer used to block in open().
TEST(OpenWorkbook, RefusesWhatIsNotARegularFileAtOnce) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe.csv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.csv"));
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir.file("pipe.csv"), "named pipe"},
      {dir.file("folder.csv"), "folder"},
      {"/dev/null", "device"},
  };
  for (const auto& c : cases) {
    for (auto open : {+[](const std::string& p) { openWorkbook(p); }, +[](const std::string& p) { readCsv(p); }}) {
      try {
        open(c.path);
        ADD_FAILURE() << c.path << " was opened";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tw::sheet
