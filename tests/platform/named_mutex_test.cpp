/*
 * Checks the named mutex from outside, by trying to lock its file through a separate descriptor,
 * and checks how its path follows the environment.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace tw::platform {
namespace {

// Asks as another program would whether anybody holds the lock: an exclusive lock, without waiting.
bool Held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // flock locks belong to the open file description, so this fresh open conflicts even with a lock
  // held by this same process.
  const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return refused;
}

TEST(NamedMutex, OthersSeeItWhileWeHoldIt) {
  const std::string name = "tw_test_mutex_" + std::to_string(::getpid());
  const std::string path = NamedMutexPath(name);
  EXPECT_TRUE(CreateNamedMutex(name));
  EXPECT_TRUE(CreateNamedMutex(name)) << "a second holder is welcome";
  EXPECT_TRUE(Held(path));
  // Linux keeps a POSIX named semaphore under this path, so its absence shows none was made.
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + name));
  std::filesystem::remove(path);
}

TEST(NamedMutex, LiesInTheRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(NamedMutexPath("KELMORA_Tallyweave"), "/run/user/1000/KELMORA_Tallyweave.lock");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(NamedMutexPath("KELMORA_Tallyweave"), "/tmp/KELMORA_Tallyweave-" + std::to_string(::getuid()) + ".lock");
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace tw::platform
