#include "platform/settings_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using SettingsFolderTest = test::TempDirTest;

TEST_F(SettingsFolderTest, WritableFolderIsUsedAndProbeNotLeftBehind) {
  fs::path exe_dir = dir_ / "app";
  fs::create_directories(exe_dir);
  EXPECT_TRUE(IsFolderWritable(exe_dir.string()));
  EXPECT_TRUE(IsFolderWritable(exe_dir.string() + "/"));
  EXPECT_EQ(ChooseSettingsFolder(exe_dir.string(), "KELMORA", "Tallyweave"), exe_dir.string() + "/");
  EXPECT_TRUE(fs::is_empty(exe_dir));  // no chk.tmp left
  EXPECT_FALSE(fs::exists(config_));   // nothing made in the configuration folder
}

TEST_F(SettingsFolderTest, ExistingProbeFileMakesFolderNotWritable) {
  fs::path exe_dir = dir_ / "app";
  Write(exe_dir / "chk.tmp", "someone's");
  EXPECT_FALSE(IsFolderWritable(exe_dir.string()));
  EXPECT_EQ(Read(exe_dir / "chk.tmp"), "someone's");  // left alone
  EXPECT_EQ(ChooseSettingsFolder(exe_dir.string(), "KELMORA", "Tallyweave"),
            config_.string() + "/KELMORA/Tallyweave/");
}

// Tests often run as root, whom permission bits do not stop; /proc refuses new files to everyone, and a
// file standing where the folder should be refuses them too. Permission bits are tried when they bind.
TEST_F(SettingsFolderTest, WriteProtectedFolderMovesSettingsToConfigFolder) {
  fs::path file_not_folder = dir_ / "plain-file";
  Write(file_not_folder, "x");
  fs::path read_only = dir_ / "read-only";
  fs::create_directories(read_only);
  ::chmod(read_only.c_str(), 0555);
  std::vector<std::string> protected_folders = {"/proc", file_not_folder.string()};
  if (::geteuid() != 0) protected_folders.push_back(read_only.string());

  for (const auto& folder : protected_folders) {
    SCOPED_TRACE(folder);
    fs::remove_all(config_);
    EXPECT_FALSE(IsFolderWritable(folder));
    std::string settings = ChooseSettingsFolder(folder, "KELMORA", "Tallyweave");
    EXPECT_EQ(settings, config_.string() + "/KELMORA/Tallyweave/");
    EXPECT_TRUE(fs::is_directory(settings));
    // Folders that already exist are no failure.
    EXPECT_EQ(ChooseSettingsFolder(folder, "KELMORA", "Tallyweave"), settings);
  }
}

// An installed program keeps its settings in the user's folder even when it could write beside itself
// (as root can in /usr/bin); a portable copy in the user's own folder keeps them beside itself.
TEST_F(SettingsFolderTest, InstalledProgramKeepsSettingsInConfigFolder) {
  fs::path own = dir_ / "portable";
  fs::create_directories(own);
  const uid_t me = ::geteuid();
  const struct {
    std::string folder;
    uid_t uid;
    bool system;
  } cases[] = {
      {"/usr/bin", me, true},        {"/usr/local/bin/", me, true},           {"/opt/tallyweave/bin", me, true},
      {own.string(), me, false},     {own.string() + "/../portable", me, false}, {own.string(), me + 1, true},
      {(dir_ / "missing").string(), me, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(IsSystemLocation(c.folder, c.uid), c.system);
  }
  EXPECT_EQ(ChooseSettingsFolder(own.string(), "KELMORA", "Tallyweave"), own.string() + "/");
  EXPECT_EQ(ChooseSettingsFolder("/usr/bin", "KELMORA", "Tallyweave"), config_.string() + "/KELMORA/Tallyweave/");
  EXPECT_FALSE(fs::exists("/usr/bin/chk.tmp"));

  // Installed in the usual layout in the user's own folder (cmake --install --prefix ~/.local): the
  // licence in ../share/tallyweave, none beside the program.
  const fs::path local = dir_ / "local";
  Write(local / "share" / "tallyweave" / "license.txt", "licence");
  fs::create_directories(local / "bin");
  EXPECT_TRUE(IsInstalledLayout((local / "bin").string()));
  EXPECT_FALSE(IsInstalledLayout(own.string()));
  EXPECT_EQ(ChooseSettingsFolder((local / "bin").string(), "KELMORA", "Tallyweave"),
            config_.string() + "/KELMORA/Tallyweave/");
  Write(local / "bin" / "license.txt", "a copy beside it: a portable program again");
  EXPECT_FALSE(IsInstalledLayout((local / "bin").string()));
}

TEST_F(SettingsFolderTest, ConfigFolderFollowsXdgConfigHome) {
  EXPECT_EQ(UserConfigFolder(), config_.string());
  ::setenv("XDG_CONFIG_HOME", "relative/not/allowed", 1);
  ::setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(UserConfigFolder(), (dir_ / ".config").string());
}

TEST_F(SettingsFolderTest, SettingsFileLoadsOrStartsEmpty) {
  std::string folder = dir_.string() + "/";
  // Missing: empty, and no file is made.
  auto missing = OpenSettingsFile(folder);
  EXPECT_FALSE(missing->Value("Any", "Key"));
  EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));

  Write(dir_ / "settings.ini", "\xEF\xBB\xBF[Main]\r\nName = Grüße=1\r\n");
  auto loaded = OpenSettingsFile(folder);
  EXPECT_EQ(loaded->Value("main", "NAME").value_or(""), " Grüße=1");

  // Not UTF-8: deleted, and the object starts empty.
  Write(dir_ / "settings.ini", "[Main]\nName=\xFF\xFE\n");
  auto unreadable = OpenSettingsFile(folder);
  EXPECT_FALSE(unreadable->Value("Main", "Name"));
  EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));
}

TEST_F(SettingsFolderTest, SettingsFileThatCannotBeRemovedIsAnError) {
  // A non-empty folder named settings.ini can be neither read nor deleted.
  Write(dir_ / "settings.ini" / "inner", "x");
  EXPECT_THROW(OpenSettingsFile(dir_.string() + "/"), IniError);
}

}  // namespace
}  // namespace tw::platform
