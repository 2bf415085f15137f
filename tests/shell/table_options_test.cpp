// The Settings menu's table options on a real window: chosen with the mouse in the open menu, kept in
// settings.ini, off in multiple-sheets mode, and driving the same combine as the command line.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "combine/file_fixtures.h"
#include "platform/app_identity.h"
#include "platform/desktop.h"
#include "platform/error_box.h"
#include "shell/main_window.h"

namespace tw::shell {
namespace {

using tw::testing::readFile;
using tw::testing::TempDir;

class TableOptionsMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "shell_tests";
      static char* argv[] = {name, nullptr};
      new platform::Application(argc, argv);
    }
  }
  void SetUp() override {
    platform::SetBeepHandler([] {});
    platform::SetErrorBoxHandler([this](const QString&, const QString& text) { boxes << text; });
    form.TimerChecker->stop();
    // The settings go to a folder of the test's own, never to the build's.
    kept = std::move(platform::SettingsFile);
    platform::SettingsFile = std::make_unique<platform::IniFile>(dir.path() / "settings.ini");
    form.LoadTableOptions();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  void TearDown() override {
    platform::SettingsFile = std::move(kept);
    platform::SetBeepHandler({});
    platform::SetErrorBoxHandler({});
  }

  // Opens Settings from the menu bar and clicks `item` in it, as the user does.
  void choose(QAction* item) {
    QMenuBar* bar = form.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(form.Settings1->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Settings1));
    QTest::mouseClick(form.Settings1, Qt::LeftButton, Qt::NoModifier, form.Settings1->actionGeometry(item).center());
    if (form.Settings1->isVisible()) form.Settings1->close();  // a click on a disabled item leaves it open
  }

  // Answers the save dialog with `output` (again while it stays up, so that an answer given before
  // its own event loop ran is not lost), then presses Combine.
  void combineInto(const std::string& output) {
    auto* poll = new QTimer(&form);
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, output, seen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) {
        if (*seen) {
          poll->stop();
          poll->deleteLater();
        }
        return;
      }
      if (++*seen % 10 != 2) return;
      if (QWidget* typing = dialog->focusWidget()) typing->clearFocus();
      dialog->selectFile(QString::fromStdString(output));
      static_cast<QDialog*>(dialog)->accept();
    });
    poll->start(10);
    QTest::mouseClick(form.Button1, Qt::LeftButton, Qt::NoModifier, form.Button1->rect().center());
  }

  TempDir dir;
  std::unique_ptr<platform::IniFile> kept;
  TAppForm form;
  QStringList boxes;
};

TEST_F(TableOptionsMenu, ItemsStandUnderIncludeSubfoldersAllOffAtFirst) {
  EXPECT_EQ(form.Settings1->actions(),
            (QList<QAction*>{form.IncludeSubfolders1, form.FirstHeaderOnly1, form.SourceColumn1, form.MatchHeaders1}));
  EXPECT_EQ(form.FirstHeaderOnly1->text(), "Keep First Header Row Only");
  EXPECT_EQ(form.SourceColumn1->text(), "Add Source Column");
  EXPECT_EQ(form.MatchHeaders1->text(), "Match Columns by Header");
  for (QAction* a : {form.FirstHeaderOnly1, form.SourceColumn1, form.MatchHeaders1}) {
    EXPECT_TRUE(a->isCheckable());
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(a->isEnabled());
  }
}

TEST_F(TableOptionsMenu, ChosenItemsShapeTheStackAndAreKeptForTheNextStart) {
  const QString jan = QString::fromStdString(dir.write("jan.csv", "id,name\n1,Ann\n"));
  const QString feb = QString::fromStdString(dir.write("feb.csv", "name,id,extra\nBob,2,x\n"));
  form.DosyaEkle(jan);
  form.DosyaEkle(feb);

  struct Step {
    QAction* item;
    std::string csv;
  };
  int run = 0;
  for (const Step& s : std::vector<Step>{
           {form.FirstHeaderOnly1, "id,name,\r\n1,Ann,\r\nBob,2,x\r\n"},
           {form.SourceColumn1, "Source,id,name,\r\njan.csv,1,Ann,\r\nfeb.csv,Bob,2,x\r\n"},
           {form.MatchHeaders1, "Source,id,name,extra\r\njan.csv,1,Ann,\r\nfeb.csv,2,Bob,x\r\n"},
           {form.FirstHeaderOnly1, "Source,id,name,extra\r\njan.csv,1,Ann,\r\nfeb.csv,2,Bob,x\r\n"},  // disabled now
       }) {
    choose(s.item);
    const std::string out = dir.file("out" + std::to_string(++run) + ".csv");  // a new name: no overwrite question
    combineInto(out);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(readFile(out), s.csv) << s.item->text().toStdString();
  }
  EXPECT_TRUE(form.FirstHeaderOnly1->isChecked());
  EXPECT_FALSE(form.FirstHeaderOnly1->isEnabled()) << "matching headers keeps one header row";

  const std::string ini = readFile((dir.path() / "settings.ini").string());
  EXPECT_NE(ini.find("FirstHeaderOnly=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SourceColumn=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MatchHeaders=1"), std::string::npos) << ini;

  // Matching off again: the user's own choice of one header row comes back.
  choose(form.MatchHeaders1);
  EXPECT_TRUE(form.FirstHeaderOnly1->isChecked());
  EXPECT_TRUE(form.FirstHeaderOnly1->isEnabled());

  // The next start reads them back.
  TAppForm next;
  next.TimerChecker->stop();
  platform::SettingsFile = std::make_unique<platform::IniFile>(dir.path() / "settings.ini");
  next.LoadTableOptions();
  EXPECT_TRUE(next.FirstHeaderOnly1->isChecked());
  EXPECT_TRUE(next.SourceColumn1->isChecked());
  EXPECT_FALSE(next.MatchHeaders1->isChecked());
}

TEST_F(TableOptionsMenu, MultipleSheetsModeTurnsThemOffAndSingleSheetModeBack) {
  choose(form.SourceColumn1);
  ASSERT_TRUE(form.SourceColumn1->isChecked());
  QTest::mouseClick(form.RadioButton2, Qt::LeftButton, Qt::NoModifier, form.RadioButton2->rect().center());
  for (QAction* a : {form.FirstHeaderOnly1, form.SourceColumn1, form.MatchHeaders1}) EXPECT_FALSE(a->isEnabled());
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton, Qt::NoModifier, form.RadioButton1->rect().center());
  for (QAction* a : {form.FirstHeaderOnly1, form.SourceColumn1, form.MatchHeaders1}) EXPECT_TRUE(a->isEnabled());
  EXPECT_TRUE(form.SourceColumn1->isChecked()) << "the choice stays for single-sheet mode";
}

}  // namespace
}  // namespace tw::shell
