// The program itself, started as a user starts it: while it runs other programs see its lock, and
// once it has ended, however it ended, the lock is gone with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "combine/file_fixtures.h"

extern char** environ;

namespace tw::shell {
namespace {

bool Held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return refused;
}

TEST(ProgramLock, HeldWhileTheProgramRunsAndReleasedWhenItEnds) {
  const std::string program = std::string(TW_BIN_DIR) + "/tallyweave";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built";
  tw::testing::TempDir dir;
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path().string(),
                                  "XDG_CONFIG_HOME=" + dir.file("config"), "HOME=" + dir.path().string()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0 ||
        entry.rfind("PATH=", 0) == 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  const std::string lock = dir.file("KELMORA_Tallyweave.lock");
  bool seen = false;
  for (int i = 0; i < 750 && !seen; ++i) {  // up to 15 s: a sanitized build starts slowly
    seen = Held(lock);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen) << "no lock while the program runs";
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(Held(lock)) << "the lock outlived the program";
}

}  // namespace
}  // namespace tw::shell
