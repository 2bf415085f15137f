/*
 * Drives the main window the way a user would, through its menu actions, buttons, drops, keys and
 * hover, and compares its file list, status text and widget state with fixed expectations. The
 * fixture builds a fresh window for each test over a temporary folder, with the settings path,
 * error box and update timer under its own control. Dialogs are replaced by assigning callbacks on
 * the window, and links opened in the browser go to a catcher object. One application object is
 * shared by the tests, because Qt widgets cannot exist without it.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <filesystem>
#include <fstream>

#include "platform/app_identity.h"
#include "platform/error_box.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

// Receives what the window opens in the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Qt calls this slot by its name, so it has to stay a slot called open that takes one QUrl.
  void open(const QUrl& url) { opened << url; }
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Another suite in the same program may already have made the application, and Qt allows only
  // one. The arguments are static because Qt needs argc and argv to stay valid as long as the
  // application object lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) new platform::Application(argc, argv);
  }
  // The order matters: the settings path and the error handler are in place before the window is
  // built, so messages raised during its construction land in errors_.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tw_shell_XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer it is given, which is why the template is a
    // writable string and not a literal.
    dir_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    platform::SetErrorBoxHandler([this](const QString&, const QString& text) { errors_ << text; });
    form_ = std::make_unique<TAppForm>();
    // The first tick would start the update check, which is not what these tests are about.
    timer_was_running_ = form_->TimerChecker->isActive();
    form_->TimerChecker->stop();
  }
  // The window goes first, while the handler and the folder it may use still exist. The handler
  // captures this fixture, so it must be replaced before the fixture is destroyed.
  void TearDown() override {
    form_.reset();
    platform::SetErrorBoxHandler({});
    fs::remove_all(dir_);
  }

  // Makes missing parent folders as well, so "in/deep/b.xlsx" works in an empty folder. The
  // content is the same line whatever the extension, which is enough for tests that compare only
  // names and counts.
  std::string Touch(const char* rel) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "1\n";
    return p.string();
  }
  // Builds the path without creating a file, in the form the window's list is compared against.
  QString Q(const char* rel) const { return QString::fromStdString((dir_ / rel).string()); }

  // Sends the enter event first, since a real drop only follows an accepted enter. Both events
  // merely point at mime, which therefore has to outlive them. sendEvent is synchronous, so the
  // list can be checked right after the call. A failed assertion here leaves this helper but not
  // the calling test.
  void Drop(const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QPoint at = form_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &drop);
  }

  fs::path dir_;
  QStringList errors_;
  std::unique_ptr<TAppForm> form_;
  // Read before SetUp stops the timer, as afterwards there is no telling whether the window had
  // started it.
  bool timer_was_running_ = false;
};

TEST_F(MainWindowTest, CaptionAndVersionComeFromTheExecutablesRecord) {
  // Shows that building the window raised no error box; the texts are printed if it did.
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
  EXPECT_EQ(form_->windowTitle(), "KELMORA - Tallyweave");
  EXPECT_EQ(platform::AppName, "KELMORA - Tallyweave");
  EXPECT_EQ(platform::AppCompanyName, "KELMORA");
  EXPECT_EQ(platform::AppProductName, "Tallyweave");
  EXPECT_EQ(platform::AppVersion, TW_PROJECT_VERSION_MAJOR_MINOR);
  // The test's own folder takes files, so the settings stay beside the executable.
  EXPECT_EQ(platform::SettingsFolder, QCoreApplication::applicationDirPath() + "/");
  EXPECT_TRUE(platform::SettingsFile);
}

TEST_F(MainWindowTest, StartsAsDesigned) {
  TAppForm& f = *form_;
  for (const char* name : {"Panel1", "Panel2", "Panel3", "Panel4", "Button1", "Button2", "Button3", "Button4",
                           "Button5", "ListView1", "Label1", "Label2", "RadioButton1", "RadioButton2",
                           "CheckBox1", "StatusBar1", "MainMenu1", "PopupMenu1", "TimerChecker"})
    EXPECT_TRUE(f.findChild<QObject*>(name)) << name;
  // Buttons, labels, menus and actions share no common text call, so their captions are gathered
  // as string pairs that one loop can compare.
  struct Caption {
    QString shown, designed;
  };
  for (const auto& [shown, designed] :
       {Caption{f.Button2->text(), "Add Files"}, Caption{f.Button3->text(), "Add Folder"},
        Caption{f.Button4->text(), "Delete"}, Caption{f.Button5->text(), "Clear"},
        Caption{f.Button1->text(), "Combine"}, Caption{f.Label1->text(), "Merge Type:"},
        Caption{f.Label2->text(), "Formatting:"}, Caption{f.RadioButton1->text(), "Merge into Single Sheet"},
        Caption{f.RadioButton2->text(), "Merge into Multiple Sheets"},
        Caption{f.CheckBox1->text(), "Plain Text"}, Caption{f.File1->title(), "File"},
        Caption{f.Settings1->title(), "Settings"}, Caption{f.Help1->title(), "Help"},
        Caption{f.Help2->text(), "Online Help"}, Caption{f.SendFeedback1->text(), "Send &Feedback..."},
        Caption{f.About1->text(), "&About..."},
        Caption{f.ListView1->horizontalHeaderItem(0)->text(), "Filename"}})
    EXPECT_EQ(shown, designed);
  for (QPushButton* b : {f.Button1, f.Button2, f.Button3, f.Button4, f.Button5})
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  EXPECT_EQ(f.Button1->size(), QSize(203, 32));
  EXPECT_EQ(f.Button2->size(), QSize(100, 32));
  EXPECT_TRUE(f.RadioButton1->isChecked());
  EXPECT_FALSE(f.CheckBox1->isChecked());
  EXPECT_FALSE(f.IncludeSubfolders1->isChecked());
  EXPECT_TRUE(f.UpdateNotifications1->isChecked());
  // Checked but greyed out: the item is enabled when a timer tick finds the update check finished,
  // and SetUp has stopped the timer.
  EXPECT_FALSE(f.UpdateNotifications1->isEnabled());
  EXPECT_FALSE(f.Language1->isVisible());
  EXPECT_EQ(f.Help2->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(timer_was_running_);
  EXPECT_EQ(f.TimerChecker->interval(), 1000);
  // Compares the order as well as the content, so adding or moving a popup item has to be matched
  // here.
  EXPECT_EQ(f.PopupMenu1->actions(), (QList<QAction*>{f.Delete1, f.SelectAll1}));
  EXPECT_EQ(f.StatusText(), "0 files");
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  // Without this the window would be invisible from the start and the check below would pass even
  // if Exit did nothing.
  form_->show();
  form_->Exit1->trigger();
  EXPECT_FALSE(form_->isVisible());
}

// Only 1 takes the singular, zero is plural, and 1000 is written without a thousands separator.
TEST_F(MainWindowTest, CountTexts) {
  EXPECT_EQ(TAppForm::CountText(0), "0 files");
  EXPECT_EQ(TAppForm::CountText(1), "1 file");
  EXPECT_EQ(TAppForm::CountText(2), "2 files");
  EXPECT_EQ(TAppForm::CountText(1000), "1000 files");
}

TEST_F(MainWindowTest, PlainTextOnlyInSingleSheetMode) {
  // Child widgets of a hidden window report themselves as not visible, so the visibility checks
  // mean something only once the window is shown.
  form_->show();
  form_->CheckBox1->setChecked(true);
  QTest::mouseClick(form_->RadioButton2, Qt::LeftButton);
  EXPECT_FALSE(form_->CheckBox1->isChecked());
  EXPECT_FALSE(form_->CheckBox1->isVisible());
  EXPECT_FALSE(form_->Label2->isVisible());
  QTest::mouseClick(form_->RadioButton1, Qt::LeftButton);
  EXPECT_TRUE(form_->CheckBox1->isVisible());
  EXPECT_TRUE(form_->Label2->isVisible());
  // Switching to multiple sheets cleared the box, and coming back shows it again without restoring
  // the earlier tick.
  EXPECT_FALSE(form_->CheckBox1->isChecked());
}

TEST_F(MainWindowTest, AddFilesTakesWhateverTheDialogReturns) {
  QStringList answer = {"/data/b.csv", "/data/typed-name.txt", "/data/b.csv"};
  // Captures answer by reference, so changing the list later changes what the next dialog returns;
  // an empty list stands for a cancel.
  form_->ChooseFiles = [&](TAppForm*) { return answer; };
  form_->AddFiles1->trigger();
  EXPECT_EQ(form_->FileNames(), answer);  // no extension test, duplicates kept, dialog's order
  EXPECT_EQ(form_->StatusText(), "3 files");

  // A cancel leaves the status alone.
  form_->SetStatusText("Complete");
  answer.clear();
  form_->Button2->click();
  EXPECT_EQ(form_->StatusText(), "Complete");
  EXPECT_EQ(form_->FileNames().size(), 3);
}

TEST_F(MainWindowTest, AddFolderSearchesAndRemembersTheFolder) {
  Touch("in/a.csv");
  Touch("in/deep/b.xlsx");
  Touch("more/c.xls");
  QStringList answer = {Q("in"), Q("more")};
  QString started_at = "unset";
  form_->ChooseFolders = [&](TAppForm* f) {
    // Noted at the moment the dialog would open, so it holds the folder remembered from the
    // previous choice, not the one about to be returned.
    started_at = f->LastFolder;
    return answer;
  };
  form_->AddFolder1->trigger();
  EXPECT_EQ(started_at, "");
  // With two folders chosen, the first is the one remembered.
  EXPECT_EQ(form_->LastFolder, Q("in"));
  // The file in in/deep is missing because subfolders are off by default.
  EXPECT_EQ(form_->FileNames(), (QStringList{Q("in/a.csv"), Q("more/c.xls")}));

  form_->IncludeSubfolders1->trigger();
  EXPECT_TRUE(form_->IncludeSubfolders1->isChecked());
  // Empties the list so that the count of 2 below comes from the second search alone: in/a.csv and
  // in/deep/b.xlsx.
  form_->Button5->click();
  answer = {Q("in")};
  form_->Button3->click();
  EXPECT_EQ(started_at, Q("in"));
  EXPECT_EQ(form_->FileNames().size(), 2);

  // A cancel after a combine still writes the count over its status.
  form_->SetStatusText("Complete");
  answer.clear();
  form_->Button3->click();
  EXPECT_EQ(form_->StatusText(), "2 files");
  EXPECT_EQ(form_->LastFolder, Q("in"));
}

TEST_F(MainWindowTest, MixedDropAddsFilesAndFolders) {
  Touch("REPORT.XLSX");
  Touch("notes.txt");
  Touch("folder/one.csv");
  Touch("folder/sub/two.csv");
  Touch("folder/skip.xlsm");
  // Longer than the 255 characters once fetched for a dropped name: taken whole all the same.
  std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/long.csv";
  // The relative part is 120 + 1 + 120 + 9 = 250 characters, and the temporary folder in front
  // takes the whole path past 255, while each single name stays short enough for the file system.
  Touch(deep.c_str());
  Drop({QUrl::fromLocalFile(Q("REPORT.XLSX")), QUrl::fromLocalFile(Q("notes.txt")),
        QUrl::fromLocalFile(Q("folder")), QUrl("https://example.com/remote.csv"),
        QUrl::fromLocalFile(Q(deep.c_str()))});
  // Entries keep the order of the drop. The upper-case extension is accepted; the .txt, the .xlsm,
  // the remote address and the file in the subfolder are left out.
  EXPECT_EQ(form_->FileNames(), (QStringList{Q("REPORT.XLSX"), Q("folder/one.csv"), Q(deep.c_str())}));
  EXPECT_EQ(form_->StatusText(), "3 files");

  form_->IncludeSubfolders1->trigger();
  Drop({QUrl::fromLocalFile(Q("folder"))});
  // The three earlier entries plus one.csv and sub/two.csv make 5, so folder/one.csv is now listed
  // twice: drops keep duplicates too.
  EXPECT_EQ(form_->FileNames().size(), 5);
  EXPECT_TRUE(form_->FileNames().contains(Q("folder/sub/two.csv")));
}

TEST_F(MainWindowTest, DeleteSelectedSelectAllAndClear) {
  // These paths need not exist, as rows are added straight to the list. SayiDegisti then brings
  // the status text in line with the row count.
  for (const char* name : {"/a.csv", "/b.csv", "/c.csv", "/d.csv", "/e.csv"}) form_->DosyaEkle(name);
  form_->SayiDegisti();
  EXPECT_EQ(form_->StatusText(), "5 files");
  // Two neighbours and one apart.
  for (int row : {1, 2, 4}) {
    // Select adds to the current selection, where ClearAndSelect would leave only the last row.
    // Rows 1, 2 and 4 are b, c and e. Removing them must allow for rows moving up: once b is gone,
    // c sits in row 1 and e in row 3.
    form_->ListView1->selectionModel()->select(form_->ListView1->model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  form_->Button4->click();
  EXPECT_EQ(form_->FileNames(), (QStringList{"/a.csv", "/d.csv"}));
  EXPECT_EQ(form_->StatusText(), "2 files");

  form_->SetStatusText("Complete");
  form_->SelectAll1->trigger();
  EXPECT_EQ(form_->StatusText(), "Complete");  // selecting does not count
  form_->Delete1->trigger();
  EXPECT_TRUE(form_->FileNames().isEmpty());
  EXPECT_EQ(form_->StatusText(), "0 files");

  form_->DosyaEkle("/a.csv");
  form_->SayiDegisti();
  EXPECT_EQ(form_->StatusText(), "1 file");
  form_->Button5->click();
  EXPECT_EQ(form_->ListView1->rowCount(), 0);
  EXPECT_EQ(form_->StatusText(), "0 files");
}

// A click on a row, then the Delete key, as desktop lists take it.
TEST_F(MainWindowTest, TheDeleteKeyRemovesTheSelectedRows) {
  for (const char* name : {"/a.csv", "/b.csv", "/c.csv"}) form_->DosyaEkle(name);
  form_->SayiDegisti();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QWidget* rows = form_->ListView1->viewport();
  // An item view takes its mouse events on the viewport, and visualRect is given in the viewport's
  // coordinates, so both have to refer to that widget.
  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier,
                    form_->ListView1->visualRect(form_->ListView1->model()->index(1, 0)).center());
  // Pressing Delete stands for a user's key press only if the click really moved the focus to the
  // list.
  ASSERT_TRUE(form_->ListView1->hasFocus());
  QTest::keyClick(form_->ListView1, Qt::Key_Delete);
  EXPECT_EQ(form_->FileNames(), (QStringList{"/a.csv", "/c.csv"}));
  EXPECT_EQ(form_->StatusText(), "2 files");
}

// A path longer than the column keeps its file name in view, and the whole path shows on hover.
TEST_F(MainWindowTest, ALongPathShowsItsFileNameAndItsWholePathOnHover) {
  const QString path = "/" + QString(30, 'd') + "/" + QString(200, 'e') + "/the-file-name.csv";
  form_->DosyaEkle(path);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QTableWidget* list = form_->ListView1;
  const QRect cell = list->visualRect(list->model()->index(0, 0));
  EXPECT_LE(cell.right(), list->viewport()->width()) << "the single column stays within the list";
  // What the view paints: its item text elided into the cell as the style does it.
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.font = list->font();
  option.textElideMode = list->textElideMode();
  // Measured with the list's own font and elide mode, so a change to either shows up here even
  // though nothing is read back from the screen.
  const QString shown = option.fontMetrics.elidedText(path, option.textElideMode, cell.width() - 8);
  EXPECT_TRUE(shown.endsWith("the-file-name.csv")) << shown.toStdString();
  // Together with the check above this calls for elision in the middle: cutting on the right would
  // lose the file name, and cutting on the left the leading folder.
  EXPECT_TRUE(shown.startsWith("/ddd")) << shown.toStdString();

  // The event carries the same point twice, in viewport and in screen coordinates, and is sent to
  // the viewport because that is where the view handles tooltips.
  QHelpEvent hover(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(list->viewport(), &hover);
  EXPECT_EQ(QToolTip::text(), path);
  // The tooltip is shared by the whole application, so it is taken down before other tests run.
  QToolTip::hideText();
}

TEST_F(MainWindowTest, F1AnywhereOpensTheOnlineHelp) {
  EXPECT_EQ(TAppForm::HelpAddress("Tallyweave"), "http://tallyweave.example/help/tallyweave/");
  // The product name is lowered and its spaces become hyphens: "Sheet Weaver Pro" gives
  // sheet-weaver-pro.
  EXPECT_EQ(TAppForm::HelpAddress("Sheet Weaver Pro"), "http://tallyweave.example/help/sheet-weaver-pro/");

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  form_->show();
  // Keyboard focus and shortcuts work only in the active window, so being visible is not enough
  // here.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  for (QWidget* focus : {static_cast<QWidget*>(form_->ListView1), static_cast<QWidget*>(form_->Button1),
                         static_cast<QWidget*>(form_->CheckBox1)}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F1);
  }
  // Done ahead of the size check, whose early return on failure would otherwise leave http links
  // routed to the catcher.
  QDesktopServices::unsetUrlHandler("http");
  // One opening for each of the three focus widgets; a key press handled twice would fail this as
  // surely as one that was missed.
  ASSERT_EQ(catcher.opened.size(), 3);
  EXPECT_EQ(catcher.opened[0], QUrl("http://tallyweave.example/help/tallyweave/"));
}

}  // namespace
}  // namespace tw::shell

#include "main_window_test.moc"
