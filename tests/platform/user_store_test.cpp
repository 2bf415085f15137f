/*
 * Tests the per-user INI store against the file it keeps on disk. Some tests place raw text at the
 * store's path and read it through the store, others write through the store and compare the
 * file's text or read it from another process. The shared fixture puts the configuration folder
 * inside a temporary one.
 */
#include "platform/user_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using UserStoreTest = test::TempDirTest;

TEST_F(UserStoreTest, MissingOrUnreadableValuesGiveTheDefault) {
  UserStore store(UserStore::DefaultPath("KELMORA", "Tallyweave"));
  EXPECT_EQ(store.path(), config_ / "KELMORA/Tallyweave/user.ini");
  EXPECT_EQ(store.ReadInteger("Settings", "ShowUpdate", 1), 1);
  EXPECT_EQ(store.ReadString("Settings", "LastUpdateCheck", ""), "");

  struct Case {
    const char* stored;
    int read;
  };
  // Only an optional sign followed by digits counts as a number; the rest gives the default 1. So
  // "2x" is not cut to 2, and 99999999999 does not fit a 32-bit int.
  for (auto [stored, read] :
       {Case{"0", 0}, Case{"17", 17}, Case{"-3", -3}, Case{"yes", 1}, Case{"", 1}, Case{"2x", 1},
        Case{"+4", 4}, Case{"+-4", 1}, Case{" 5", 1}, Case{"1.5", 1}, Case{"99999999999", 1}}) {
    SCOPED_TRACE(stored);
    // The file changes under one living store object, so each read has to see the present file,
    // not values held from earlier.
    Write(store.path(), std::string("[Settings]\nShowUpdate=") + stored + "\n");
    EXPECT_EQ(store.ReadInteger("Settings", "ShowUpdate", 1), read);
  }
  EXPECT_EQ(store.ReadInteger("Other", "ShowUpdate", 5), 5);

  Write(store.path(), "[Settings]\nShowUpdate=\xFF\n");  // not UTF-8
  EXPECT_EQ(store.ReadInteger("Settings", "ShowUpdate", 1), 1);
}

TEST_F(UserStoreTest, ValuesAreStoredAsTextWhole) {
  UserStore store(config_ / "KELMORA/Tallyweave/user.ini");
  store.WriteInteger("Settings", "LastUpdateCheckCount", 3);
  store.WriteInteger("Settings", "ShowUpdate", 0);
  store.WriteString("Settings", "CurrentURL", "0A1B");
  store.WriteInteger("Settings", "LastUpdateCheckCount", 4);  // replaces, not adds
  // A replaced key stays where it was first written, so the count keeps its place ahead of
  // ShowUpdate.
  EXPECT_EQ(Read(store.path()), "[Settings]\nLastUpdateCheckCount=4\nShowUpdate=0\nCurrentURL=0A1B\n\n");
  EXPECT_EQ(store.ReadString("Settings", "ShowUpdate", ""), "0");
  // Only the store itself is in the folder: no temporary file left from the writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(store.path().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UserStoreTest, WriteIsOnDiskForANewProcess) {
  fs::path file = config_ / "KELMORA/Tallyweave/user.ini";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips exit handlers and static destructors, so the value must have reached the file by
  // the end of the write statement.
  if (child == 0) {
    UserStore(file).WriteString("Settings", "CurrentVersion", "1.3");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(UserStore(file).ReadString("Settings", "CurrentVersion", ""), "1.3");
}

TEST_F(UserStoreTest, UnwritableStoreFailsNamingTheFile) {
  // A plain file in the folder's place stops even root, whom permission bits would not.
  Write(config_ / "blocker", "a file where the folder should be");
  UserStore store(config_ / "blocker" / "user.ini");
  try {
    store.WriteInteger("Settings", "ShowUpdate", 1);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("blocker/user.ini"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tw::platform
