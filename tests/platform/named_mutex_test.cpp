/*
 * Creates the same per-process name twice, then opens the semaphore under that name with a leading
 * slash and no create flag, which succeeds only if creation left it in place.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

namespace tw::platform {
namespace {

TEST(NamedMutex, SecondCreateSucceedsAndOthersSeeIt) {
  std::string name = "tw_test_mutex_" + std::to_string(::getpid());
  EXPECT_TRUE(CreateNamedMutex(name));
  EXPECT_TRUE(CreateNamedMutex(name));  // exists already: no difference
  sem_t* seen = ::sem_open(("/" + name).c_str(), 0);
  EXPECT_NE(seen, SEM_FAILED);
  if (seen != SEM_FAILED) ::sem_close(seen);
  ::sem_unlink(("/" + name).c_str());
}

}  // namespace
}  // namespace tw::platform
