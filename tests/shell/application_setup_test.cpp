#include "shell/application_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "dialogs/about_box.h"
#include "platform/error_box.h"
#include "shell/main_window.h"
#include "shell/window_command_line.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

class ApplicationSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) new platform::Application(argc, argv);
  }
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tw_setup_XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// The desktop matches the windows to the menu entry by the desktop file's name, and every window,
// the dialogs too, shows the program's own icon.
TEST_F(ApplicationSetupTest, EveryWindowShowsTheApplicationIcon) {
  SetUpApplication(*qApp);
  EXPECT_EQ(QGuiApplication::desktopFileName(), "example.tallyweave.Tallyweave");
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(48, 48).isNull());
  TAppForm form;
  form.TimerChecker->stop();
  dialogs::TAboutBox about(&form);
  for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&about)}) {
    EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey()) << window->metaObject()->className();
  }
}

// "Open with Tallyweave": the files and folders on the command line go into the list as a drop puts
// them there, relative names made absolute, names of other kinds passed over.
TEST_F(ApplicationSetupTest, FilesOnTheCommandLineGoIntoTheList) {
  for (const char* name : {"a.csv", "folder/b.XLSX", "folder/notes.txt", "c d.xls"}) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << "1\n";
  }
  const QString old = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir_.string()));
  const QStringList files = FilesFromCommandLine({"tallyweave", "a.csv", "folder", (dir_ / "c d.xls").c_str()});
  QDir::setCurrent(old);
  const QString base = QString::fromStdString(dir_.string());
  EXPECT_EQ(files, QStringList({base + "/a.csv", base + "/folder", base + "/c d.xls"}));

  TAppForm form;
  form.TimerChecker->stop();
  form.DropFiles(files);
  EXPECT_EQ(form.FileNames(), QStringList({base + "/a.csv", base + "/folder/b.XLSX", base + "/c d.xls"}));
}

}  // namespace
}  // namespace tw::shell
