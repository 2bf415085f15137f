#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// A save through a symbolic link writes the file it names, atomically there, and the link stays; a
// name as long as a name may be still saves, though the temporary name beside it must be longer.
TEST(AtomicOutput, SavesThroughLinksAndUnderTheLongestNames) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  test::writeFile(dir.file("real/report.csv"), "old");
  std::filesystem::create_symlink("real/report.csv", dir.file("link.csv"));
  std::filesystem::create_symlink(dir.file("link.csv"), dir.file("link2.csv"));
  for (const char* name : {"link.csv", "link2.csv"}) {
    writeAtomically(dir.file(name), [name](const std::string& temp) { test::writeFile(temp, name); });
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
    EXPECT_EQ(test::readFile(dir.file("real/report.csv")), name);
  }
  EXPECT_EQ(filesIn(dir), 3u);
  const std::string longest = dir.file(std::string(251, 'n') + ".csv");
  writeAtomically(longest, [](const std::string& temp) { test::writeFile(temp, "long"); });
  EXPECT_EQ(test::readFile(longest), "long");
  std::filesystem::create_symlink("loop.csv", dir.file("loop.csv"));
  EXPECT_THROW(writeAtomically(dir.file("loop.csv"), [](const std::string&) {}), Error);
}

// A process ended by a signal while it writes removes its temporary file and leaves the old output;
// what a killed one left behind goes with the next save into the folder, and nothing else does.
TEST(AtomicOutput, TemporaryFilesDoNotOutliveTheirProcess) {
  test::TempDir dir;
  const std::string out = dir.file("out.csv");
  test::writeFile(out, "old");
  for (int sig : {SIGTERM, SIGINT}) {
    const pid_t child = ::fork();
    if (child == 0) {
      writeAtomically(out, [sig](const std::string& temp) {
        test::writeFile(temp, "half");
        ::raise(sig);
      });
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(test::readFile(out), "old");
    EXPECT_EQ(filesIn(dir), 1u) << "signal " << sig;
  }
  // Left by a process that is gone (this one's child, ended), by a live process (this one), and by
  // someone else (no process id in the name).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = dir.file(".out.csv.tw" + std::to_string(gone) + "-a1b2c3");
  const std::string live = dir.file(".out.csv.tw" + std::to_string(::getpid()) + "-d4e5f6");
  const std::string other = dir.file(".out.csv.tw-g7h8i9");
  for (const std::string& f : {stale, live, other}) test::writeFile(f, "left");
  writeAtomically(out, [](const std::string& temp) { test::writeFile(temp, "new"); });
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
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
