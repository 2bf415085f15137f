// A combine killed at any moment over an existing output: the old output stays whole (or the new one
// is there whole), and no temporary file of ours is left once the next run into the folder is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "combine/file_fixtures.h"

namespace tw::cli {
namespace {

using tw::testing::readFile;
using tw::testing::TempDir;

const std::string kCli = std::string(TW_BIN_DIR) + "/tallyweave-cli";

size_t ourTemporaryFiles(const TempDir& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename().string().find(".tw") != std::string::npos) ++n;
  }
  return n;
}

pid_t startCombine(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kCli.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

TEST(InterruptedRun, TheOldOutputStaysWholeAndNoTemporaryFileOutlivesTheNextRun) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 1000000; ++i)
    big += std::to_string(i) + ",some text in a field," + std::to_string(i % 97) + ".5,more text " + std::to_string(i % 1013) + "\n";
  const std::string in = dir.write("in.csv", big);
  const std::string out = dir.file("out.xlsx");
  const std::string old = "the old output";
  for (int sig : {SIGTERM, SIGKILL}) {
    for (int ms : {50, 150, 300, 600}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(ms) + " ms");
      dir.write("out.xlsx", old);
      const pid_t pid = startCombine({kCli, "combine", "-o", out, in});
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, sig);
      int status = 0;
      ::waitpid(pid, &status, 0);
      const std::string now = readFile(out);
      if (now != old) {
        int read = 0;
        tw::testing::runCommand(tw::testing::shellQuote(kCli) + " dump " + tw::testing::shellQuote(out) + " >/dev/null",
                                &read);
        EXPECT_EQ(read, 0) << "neither the old output nor a whole new one";
      }
      if (sig == SIGTERM && WIFSIGNALED(status)) {
        EXPECT_EQ(ourTemporaryFiles(dir), 0u);
      }
    }
  }
  // What the killed runs left goes with the next run into the folder.
  const pid_t next = startCombine({kCli, "combine", "-o", dir.file("small.csv"), dir.write("s.csv", "1\n")});
  int status = 0;
  ::waitpid(next, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ourTemporaryFiles(dir), 0u);
}

}  // namespace
}  // namespace tw::cli
