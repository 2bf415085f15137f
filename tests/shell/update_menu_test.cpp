// The main window's side of the update check: its timer and the "Update Notifications" item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/app_identity.h"
#include "platform/error_box.h"
#include "platform/user_store.h"
#include "shell/application_setup.h"
#include "shell/main_window.h"
#include "web/new_version_popup.h"
#include "web/update_check.h"

namespace tw::shell {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  // Another test file of the program may have made it already.
  if (!QApplication::instance()) new QApplication(argc, argv);
  return *qApp;
}

class UpdateMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(config_.isValid());
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    platform::SetErrorBoxHandler([](const QString&, const QString&) {});
    // The check counts as running, so that the window's timer only waits for it.
    web::Checker().CheckerStarted = true;
    web::Checker().CheckerDone = false;
  }
  void TearDown() override { platform::SetErrorBoxHandler({}); }

  // The check's results as the thread would leave them.
  static void Finish(int show_update, bool new_version) {
    web::UpdateCheckState& check = web::Checker();
    check.ShowUpdate = show_update;
    check.NewVersionFound = new_version;
    check.LatestVersion = QStringLiteral("1.3");
    check.DownloadURL = QString();
    check.CheckerDone.store(true, std::memory_order_release);
  }

  QTemporaryDir config_;
};

TEST_F(UpdateMenuTest, FinishedCheckEnablesTheItemAndOpensThePopupOnlyForANewVersion) {
  struct Case {
    int show_update;
    bool new_version;
    bool checked;
  };
  for (const Case c :
       {Case{1, false, true}, Case{0, false, false}, Case{2, false, true}, Case{1, true, true}}) {
    TAppForm form;
    EXPECT_FALSE(form.UpdateNotifications1->isEnabled());
    form.TimerCheckerTimer();
    EXPECT_TRUE(form.TimerChecker->isActive()) << "the timer stopped before the check ended";
    Finish(c.show_update, c.new_version);
    form.TimerCheckerTimer();
    EXPECT_FALSE(form.TimerChecker->isActive());
    EXPECT_TRUE(form.UpdateNotifications1->isEnabled());
    EXPECT_EQ(form.UpdateNotifications1->isChecked(), c.checked) << c.show_update;
    auto* popup = form.findChild<web::TNewVer*>();
    EXPECT_EQ(popup != nullptr, c.new_version);
    if (popup) {
      EXPECT_TRUE(popup->Label2->text().endsWith(QStringLiteral(" 1.3")));
    }
    web::Checker().CheckerDone = false;
  }
}

// The popup that a found version opens shows the program's own icon, as the main window carries it.
TEST_F(UpdateMenuTest, ThePopupShowsTheApplicationsIcon) {
  SetUpApplication(*qApp);  // as the program does before its first window
  TAppForm form;
  form.TimerCheckerTimer();
  Finish(1, true);
  form.TimerCheckerTimer();
  web::Checker().CheckerDone = false;
  auto* popup = form.findChild<web::TNewVer*>();
  ASSERT_NE(popup, nullptr);
  const QImage icon = QApplication::windowIcon().pixmap(48, 48).toImage();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(popup->Image1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            icon.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(UpdateMenuTest, ItemStoresTheChoiceForTheNextStart) {
  TAppForm form;
  Finish(1, false);
  form.TimerCheckerTimer();
  const platform::UserStore store(platform::UserStore::DefaultPath(platform::AppCompanyName.toStdString(),
                                                                   platform::AppProductName.toStdString()));
  form.UpdateNotifications1->trigger();
  EXPECT_FALSE(form.UpdateNotifications1->isChecked());
  EXPECT_EQ(store.ReadString("Settings", "ShowUpdate", "missing"), "0");
  EXPECT_EQ(web::Checker().ShowUpdate, 1) << "the running check's value changed";
  form.UpdateNotifications1->trigger();
  EXPECT_TRUE(form.UpdateNotifications1->isChecked());
  EXPECT_EQ(store.ReadString("Settings", "ShowUpdate", "missing"), "1");
}

}  // namespace
}  // namespace tw::shell
