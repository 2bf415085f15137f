// The "Combine" button on a real window (offscreen): dialog, status texts, beeps, clipboard, error
// box, and a window that keeps painting but takes no input while a run lasts.
#include "shell/combine_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <future>
#include <memory>

#include "combine/file_fixtures.h"
#include "combine/recording_automation.h"
#include "platform/desktop.h"
#include "platform/error_box.h"
#include "shell/application_setup.h"
#include "shell/main_window.h"

namespace tw::shell {
namespace {

using tw::testing::haveOpenpyxl;
using tw::testing::runPython;
using tw::testing::TempDir;

class CombineButton : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "shell_tests";
      static char* argv[] = {name, nullptr};
      new platform::Application(argc, argv);  // lives for the whole test program
    }
    QApplication::setApplicationName(platform::kApplicationTitle);
  }
  void SetUp() override {
    platform::SetBeepHandler([this] { ++beeps; });
    platform::SetErrorBoxHandler(
        [this](const QString& title, const QString& text) { boxes << title + ": " + text; });
    QGuiApplication::clipboard()->setText("held before");
    // The window's update check would go to the network on a thread that outlives the test program.
    form.TimerChecker->stop();
    form.show();
  }
  void TearDown() override {
    platform::SetBeepHandler({});
    platform::SetErrorBoxHandler({});
    SetCombineApplication({});
  }

  // Answers the save dialog once it shows: records its filters and suffix, then picks `name` (or
  // cancels when it is empty). The answer is given again while the dialog stays up, so that one
  // given before the dialog's own event loop ran is not lost.
  void answerSaveDialog(const QString& name) {
    auto* poll = new QTimer(&form);
    auto seen = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [this, poll, name, seen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) {
        if (*seen) {
          poll->stop();
          poll->deleteLater();
        }
        return;
      }
      if (++*seen % 10 != 2) return;  // first after two ticks, then every tenth
      dialogFilters = dialog->nameFilters();
      dialogSuffix = dialog->defaultSuffix();
      if (name.isEmpty()) {
        dialog->reject();
      } else {
        // The dialog leaves a name field that has the focus alone, as the user may be typing there.
        if (QWidget* typing = dialog->focusWidget()) typing->clearFocus();
        dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own Save button does
      }
    });
    poll->start(10);
  }

  // A click as the user makes it, through the application's event handling.
  static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

  TAppForm form;
  int beeps = 0;
  QStringList boxes;
  QStringList dialogFilters;
  QString dialogSuffix;
};

TEST_F(CombineButton, AnEmptyListOnlyBeeps) {
  form.SetStatusText("0 files");
  answerSaveDialog("");  // would cancel a dialog, had one shown
  click(form.Button1);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(dialogFilters.isEmpty()) << "no dialog";
  EXPECT_EQ(form.StatusText(), "0 files");
}

TEST_F(CombineButton, CancellingTheDialogChangesNothing) {
  form.DosyaEkle("/nowhere/a.csv");
  form.SetStatusText("1 file");
  answerSaveDialog("");
  click(form.Button1);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(form.StatusText(), "1 file");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "held before");
  EXPECT_EQ(dialogFilters, (QStringList{"XLSX File (*.xlsx)", "XLS File (*.xls)", "CSV File (*.csv)"}));
  EXPECT_EQ(dialogSuffix, "xlsx");

  form.RadioButton2->click();
  answerSaveDialog("");
  click(form.Button1);
  EXPECT_EQ(dialogFilters, (QStringList{"XLSX File (*.xlsx)", "XLS File (*.xls)"}));
}

// What the user copied in another program is still there after a run: the engine puts nothing on the
// clipboard, so there is nothing of ours to free.
TEST_F(CombineButton, ARunOnRealFilesWritesTheOutputEndsCompleteLeavesTheClipboardAndBeeps) {
  TempDir dir;
  form.DosyaEkle(QString::fromStdString(dir.write("a.csv", "x,1\n")));
  form.DosyaEkle(QString::fromStdString(dir.write("b.csv", "y,2\n")));
  answerSaveDialog(QString::fromStdString(dir.file("Result")));  // the dialog adds ".xlsx"
  click(form.Button1);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_TRUE(std::filesystem::exists(dir.file("Result.xlsx")));
  EXPECT_EQ(form.StatusText(), "Complete");
  EXPECT_EQ(form.StatusBar1->findChild<QPushButton*>("CombineWarnings"), nullptr) << "nothing was left out";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "held before");
  EXPECT_EQ(beeps, 1);
}

TEST_F(CombineButton, WhatARunLeftOutIsCountedInTheStatusBarAndListedBehindDetails) {
  if (!haveOpenpyxl()) GTEST_SKIP() << "needs /usr/bin/python3 with openpyxl to write a workbook with a chart";
  TempDir dir;
  const std::string noted = dir.file("noted.xlsx");
  runPython(dir, R"(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.page import PageMargins
wb = openpyxl.Workbook()
wb.active["A1"] = "head"
wb.active["A2"] = 1
chart = BarChart()
chart.add_data(Reference(wb.active, min_col=1, min_row=1, max_row=2))
wb.active.add_chart(chart, "C1")
wb.active.page_margins = PageMargins(0.7, 0.7, 0.75, 0.75, 0.3, 0.3)
wb.save(sys.argv[1])
)", {noted});
  form.DosyaEkle(QString::fromStdString(noted));
  answerSaveDialog(QString::fromStdString(dir.file("out.xlsx")));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.xlsx")));
  EXPECT_EQ(form.StatusText(), "Combined, with 1 warning");
  EXPECT_EQ(beeps, 1);

  auto* details = form.StatusBar1->findChild<QPushButton*>("CombineWarnings");
  ASSERT_NE(details, nullptr);
  QTest::mouseClick(details, Qt::LeftButton);
  auto* list = form.findChild<QDialog*>("CombineWarningList");
  ASSERT_NE(list, nullptr);
  auto* text = list->findChild<QPlainTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->toPlainText().toStdString(), noted + ": sheet \"Sheet\": charts not kept: not supported yet");
  list->close();

  // The next run, a clean one, takes the count and the button away.
  form.ListView1->setRowCount(0);
  form.DosyaEkle(QString::fromStdString(dir.write("clean.csv", "x,1\n")));
  answerSaveDialog(QString::fromStdString(dir.file("again.xlsx")));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(form.StatusText(), "Complete");
  EXPECT_EQ(form.StatusBar1->findChild<QPushButton*>("CombineWarnings"), nullptr);
}

TEST_F(CombineButton, AFailureShowsOneErrorBoxWritesNothingAndDoesNotBeep) {
  TempDir dir;
  for (const char* name : {"1.csv", "2.csv", "3.csv", "4.csv", "5.csv"}) {
    form.DosyaEkle(QString::fromStdString(dir.file(name)));
  }
  for (const char* name : {"1.csv", "2.csv", "4.csv", "5.csv"}) dir.write(name, "row\n");
  answerSaveDialog(QString::fromStdString(dir.file("out.xlsx")));
  click(form.Button1);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Tallyweave: ")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("3.csv")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith(".")) << boxes[0].toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
  EXPECT_EQ(form.StatusText(), "Complete");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "held before");
  EXPECT_EQ(beeps, 0);
}

// The real error box, as a failed run shows it: the program's icon in its title bar, like every window.
TEST_F(CombineButton, TheErrorBoxCarriesTheApplicationsIcon) {
  SetUpApplication(*qApp);  // as the program does before its first window
  platform::SetErrorBoxHandler({});
  TempDir dir;
  form.DosyaEkle(QString::fromStdString(dir.file("missing.csv")));
  answerSaveDialog(QString::fromStdString(dir.file("out.xlsx")));
  QImage boxIcon;
  QString boxText;
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    boxText = box->text();
    boxIcon = box->windowIcon().pixmap(32, 32).toImage();
    QTest::keyClick(box, Qt::Key_Return);
  });
  poll->start(10);
  click(form.Button1);
  delete poll;
  ASSERT_TRUE(boxText.contains("missing.csv")) << boxText.toStdString();
  EXPECT_FALSE(boxIcon.isNull()) << "a blank title-bar icon";
  EXPECT_EQ(boxIcon, QApplication::windowIcon().pixmap(32, 32).toImage());
}

// A file manager drops a name that is not valid UTF-8 as a percent-encoded address; the row shows it as
// best it can and the combine opens the very file.
TEST_F(CombineButton, AFileWhoseNameIsNotUtf8IsCombined) {
  TempDir dir;
  const std::string bad = dir.write("caf\xE9.csv", "x,1\n");  // Latin-1 bytes
  QMimeData mime;
  mime.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(bad).toPercentEncoding("/"))});
  const QPoint at = form.rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  ASSERT_EQ(form.ListView1->rowCount(), 1);
  EXPECT_TRUE(form.ListView1->item(0, 0)->text().endsWith(QString::fromUtf8("caf\xEF\xBF\xBD.csv")))
      << form.ListView1->item(0, 0)->text().toStdString();

  answerSaveDialog(QString::fromStdString(dir.file("out.csv")));
  click(form.Button1);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  EXPECT_EQ(tw::testing::readFile(dir.file("out.csv")), ",\r\nx,1\r\n");  // the stack starts in row 2
}

// The save dialog as a person uses it: the type chosen in its list, a bare name typed, Enter.
TEST_F(CombineButton, TheChosenTypeGivesTheExtensionOfANameTypedWithout) {
  TempDir dir;
  form.DosyaEkle(QString::fromStdString(dir.write("a.csv", "x,1\n")));
  struct Case {
    const char* filter;
    const char* written;
  };
  for (const Case& c : {Case{"CSV File (*.csv)", "out.csv"}, Case{"XLS File (*.xls)", "out.xls"},
                        Case{"XLSX File (*.xlsx)", "out.xlsx"}}) {
    for (const std::string& name : dir.entries()) {
      if (name != "a.csv") std::filesystem::remove(dir.file(name));
    }
    auto* poll = new QTimer(&form);
    bool answered = false;
    QObject::connect(poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || answered) return;
      answered = true;
      dialog->setDirectory(QString::fromStdString(dir.path().string()));
      auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(types && name);
      types->setFocus();
      while (types->currentIndex() > 0) QTest::keyClick(types, Qt::Key_Up);
      while (types->currentText() != c.filter && types->currentIndex() + 1 < types->count()) {
        QTest::keyClick(types, Qt::Key_Down);
      }
      name->setFocus();
      name->clear();
      QTest::keyClicks(name, "out");
      QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start(10);
    click(form.Button1);
    delete poll;
    EXPECT_TRUE(answered);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.csv", c.written})) << c.filter;
  }
  // The CSV file begins at A1, as the stack does: its row 1 stays empty.
  form.RadioButton1->click();
  answerSaveDialog(QString::fromStdString(dir.file("out.csv")));
  click(form.Button1);
  EXPECT_EQ(tw::testing::readFile(dir.file("out.csv")), ",\r\nx,1\r\n");
}

// The second file's opening is held until the test has seen the window at work: progress shown,
// timers running, clicks and closing refused.
TEST_F(CombineButton, TheWindowKeepsRunningButTakesNoInputDuringARun) {
  combine::testing::FakeScript script;
  script.files["a.csv"] = {{"a", 2}};
  script.files["b.csv"] = {{"b", 2}};
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  script.onCall = [&](const std::string& call) {
    if (call == "Workbooks.Open(b.csv)") {
      entered.set_value();
      released.wait();
    }
  };
  SetCombineApplication(script.starter());
  form.DosyaEkle("a.csv");
  form.DosyaEkle("b.csv");
  answerSaveDialog("/tmp/never-written.xlsx");

  QString progressSeen, statusSeen;
  bool closed = true, clearedList = true;
  int ticks = 0;
  auto* watcher = new QTimer(&form);
  QObject::connect(watcher, &QTimer::timeout, [&] {
    ++ticks;
    auto* progress = form.findChild<QLabel*>("CombineProgress");
    if (!progress || progress->text() != "file 2 of 2") return;
    watcher->stop();
    progressSeen = progress->text();
    statusSeen = form.StatusText();
    click(form.Button5);  // "Clear"
    clearedList = form.ListView1->rowCount() == 0;
    closed = form.close();
    form.grab();  // painting still works
    release.set_value();
  });
  watcher->start(5);
  click(form.Button1);

  EXPECT_GT(ticks, 1);
  EXPECT_EQ(progressSeen, "file 2 of 2");
  EXPECT_EQ(statusSeen, "Please wait...");
  EXPECT_FALSE(clearedList);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.findChild<QLabel*>("CombineProgress"), nullptr);
  EXPECT_EQ(script.calls.back(), "Quit");
  EXPECT_EQ(form.StatusText(), "Complete");
  EXPECT_EQ(beeps, 1);
  // Input flows again afterwards.
  click(form.Button5);
  EXPECT_EQ(form.ListView1->rowCount(), 0);
}

}  // namespace
}  // namespace tw::shell
