/*
 * Checks the language dialog at three levels: its free helper functions, the choice made at
 * program start, and the dialog driven through its widgets. The files it needs are mostly written
 * into temporary folders. The loaded language is state of the whole process, so a test that loads
 * one ends by loading from a folder that does not exist, which brings English back. A message box
 * blocks the call that shows it, so the NextBox that answers it has to exist before the click.
 */
#include "i18n/language_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/gui_test_support.h"
#include "i18n/language_choice.h"
#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "platform/error_box.h"
#include "platform/user_store.h"
#include "web/service_host.h"

namespace {

using namespace tw::i18n;

// ASSERT_TRUE only leaves this helper, so after a failure the calling test runs on. QFile creates
// no folders: the parent folder must exist.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(text);
}

// A missing file and an empty one both give an empty string, so a caller that cares about the
// difference has to ask QFile::exists as well.
QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(LanguageDialogParts, FlagsComeFromTheTableByExactName) {
  TestApp();
  struct Case {
    const char* language;
    const char* image;
  };
  // The lookup is by language name and regards case: "German" gives "de", while "german" and the
  // picture's own name "us" give the unknown picture "xx".
  for (const Case& c : {Case{"English", "flag"}, Case{"German", "de"}, Case{"ChineseTraditional", "tw"},
                        Case{"PortugueseBrazil", "br"}, Case{"Vietnamese", "vi"}, Case{"Catalan", "xx"},
                        Case{"german", "xx"}, Case{"", "xx"}, Case{"us", "xx"}}) {
    EXPECT_EQ(FlagImageName(c.language), c.image) << c.language;
  }
  // All 30 pictures of the image list exist and render, "us" included though no language picks it.
  for (const char* image : {"xx", "flag", "de", "fr", "tr", "al", "sa", "bg", "cn", "tw", "cz", "nl", "fi", "gr", "il",
                            "hu", "it", "jp", "kr", "ir", "pl", "br", "pt", "ru", "si", "es", "se", "ua", "vi", "us"}) {
    // isValid() is false for a missing resource as well as for a picture that does not parse, so
    // one check covers both.
    EXPECT_TRUE(QSvgRenderer(QStringLiteral(":/images/flags/%1.svg").arg(image)).isValid()) << image;
  }
}

TEST(LanguageDialogParts, TranslatorLinesAreSplitAtCommasAndTrimmed) {
  // Only commas separate: "A, B ,C" falls into "A", " B " and "C", and each part is then trimmed.
  // Empty input gives no line at all, but an empty part between two commas stays as an empty line.
  EXPECT_EQ(TranslatorLines("A, B ,C"), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(TranslatorLines("Kelmora"), QStringList{"Kelmora"});
  EXPECT_EQ(TranslatorLines(""), QStringList{});
  EXPECT_EQ(TranslatorLines("A,,\tB"), (QStringList{"A", "", "B"}));
}

TEST(LanguageDialogParts, RestartScriptTextQuotesThePathForTheShell) {
  // Inside single quotes the shell leaves blanks, $HOME and backticks alone. An apostrophe cannot
  // stand there, so the quotes are closed, \' is added and they are opened again: it's becomes
  // 'it'\''s'.
  EXPECT_EQ(RestartScriptText("/opt/Tally weave/it's $HOME `x`/tallyweave"),
            "#!/bin/sh\n"
            "echo 'This file was created automatically to restart the program.'\n"
            "echo 'It is safe to delete this file.'\n"
            "sleep 1\n"
            "exec '/opt/Tally weave/it'\\''s $HOME `x`/tallyweave'\n");
}

TEST(LanguageDialogParts, StoredChoiceCountsOnlyForAFileInTheLanguagesFolder) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath("Languages");
  WriteText(folder.filePath("Languages/German.lang.txt"), "{Send}Senden\n");
  WriteText(folder.filePath("outside.lang.txt"), "{Send}Nope\n");
  tw::platform::UserStore store(folder.filePath("user.ini").toStdString());
  const QString languages = folder.filePath("Languages");
  EXPECT_EQ(StoredLanguageFile(store, languages), "") << "nothing stored";
  struct Case {
    const char* stored;
    const char* used;
  };
  // English.lang.txt counts although the folder holds no such file, but only in this spelling.
  // ../outside.lang.txt does exist and is still refused, because it lies outside the languages
  // folder.
  for (const Case& c : {Case{"German.lang.txt", "German.lang.txt"}, Case{"French.lang.txt", ""},
                        Case{"English.lang.txt", "English.lang.txt"}, Case{"english.lang.txt", ""},
                        Case{"../outside.lang.txt", ""}, Case{"..", ""}}) {
    SetLanguageFile(store, c.stored);
    EXPECT_EQ(StoredLanguageFile(store, languages), c.used) << c.stored;
  }
  // Refusing a stored value does not erase it: the last one written by the loop is still in the
  // store.
  EXPECT_EQ(store.ReadString("Settings", "LanguageFile", ""), "..");
}

TEST(LanguageDialogParts, RestartScriptStartsTheExecutableDetached) {
  TestApp();
  QTemporaryDir folder;
  // The blank and the apostrophe in the name put the quoting of the script to the test in a real
  // shell.
  const QString exe = folder.filePath("fake exe's copy.sh");
  const QString marker = folder.filePath("started");
  WriteText(exe, ("#!/bin/sh\necho \"$PWD\" > '" + marker + "'\n").toUtf8());
  // The script ends in exec, which needs the execute permission that a newly written file lacks.
  chmod(exe.toLocal8Bit().constData(), 0755);
  const QString script = WriteRestartScript(folder.path(), exe);
  EXPECT_EQ(script, folder.path() + "/start.sh");
  EXPECT_EQ(ReadText(script), RestartScriptText(exe));
  ASSERT_TRUE(StartRestartScript(script, folder.path()));
  // The script runs detached and sleeps a second first, so the test polls. The shell creates the
  // marker before echo fills it, hence the wait for content and not just for the file.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && !ReadText(marker).isEmpty(), 10000);
  EXPECT_EQ(ReadText(marker).trimmed(), folder.path()) << "runs in the settings folder";

  EXPECT_THROW(WriteRestartScript(folder.filePath("missing/folder"), exe), std::runtime_error);
}

TEST(LanguageDialogParts, CustomMessageDialogTakesCaptionsInButtonOrder) {
  TestApp();
  // The captions replace the button texts in order, so "Nein" is the No button, and pressing it by
  // caption must return QMessageBox::No.
  NextBox seen("Nein");
  const auto answer = CustomMessageDialog(nullptr, "Restart?", QMessageBox::Question,
                                          QMessageBox::Yes | QMessageBox::No, "Frage", {"Ja", "Nein"});
  EXPECT_EQ(answer, QMessageBox::No);
  EXPECT_EQ(seen->caption, "Frage");
  EXPECT_EQ(seen->text, "Restart?");
  EXPECT_EQ(seen->icon, QMessageBox::Question);
  EXPECT_EQ(seen->buttons, (QStringList{"Ja", "Nein"}));

  // The first watcher stopped its timer after one box, so the second box needs its own. Without a
  // caption it presses the first button, here "Oui", which stands for Yes.
  NextBox second;
  EXPECT_EQ(CustomMessageDialog(nullptr, "m", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, "c", {"Oui"}),
            QMessageBox::Yes);
  EXPECT_EQ(second->buttons, (QStringList{"Oui", "&No"})) << "captions run out: the rest keep theirs";
}

TEST(LanguageChoice, StartUpTakesTheStoredChoiceBeforeTheAutomaticOne) {
  TestApp();
  const QString shipped = QCoreApplication::applicationDirPath() + "/Languages/German.lang.txt";
  if (!QFile::exists(shipped)) GTEST_SKIP() << "no German.lang.txt beside the test program";
  QTemporaryDir config;
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The restoring code below relies on that difference.
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  tw::platform::AppCompanyName = "KELMORA";
  tw::platform::AppProductName = "Tallyweave";
  // The store's path is made from the environment variable and both names, so all three must be
  // set before this call.
  tw::platform::UserStore store = ProgramUserStore();
  EXPECT_EQ(store.path().string(), (config.path() + "/KELMORA/Tallyweave/user.ini").toStdString());

  SetLanguageFile(store, "German.lang.txt");
  LoadChosenLanguage();
  EXPECT_EQ(CurrentLanguage(), "German");
  EXPECT_EQ(Translate("Send"), "Senden");
  SetLanguageFile(store, "Klingon.lang.txt");  // gone since: the automatic choice again
  LoadChosenLanguage();
  // What the automatic choice finds depends on the locale of the machine, so only the vanished
  // language can be ruled out.
  EXPECT_NE(CurrentLanguage(), "Klingon");

  if (oldConfig.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", oldConfig);
  }
  LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
}

// A German user picks English in the dialog, clicks OK and says yes: the program's next start, in the
// same German environment, speaks English.
TEST(LanguageChoice, EnglishChosenInTheDialogSticksOnAGermanSystem) {
  TestApp();
  if (!QFile::exists(QCoreApplication::applicationDirPath() + "/Languages/German.lang.txt")) {
    GTEST_SKIP() << "no German.lang.txt beside the test program";
  }
  QTemporaryDir config;
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const QByteArray oldLang = qgetenv("LANG");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qputenv("LANG", "de_DE.UTF-8");
  tw::platform::AppCompanyName = "KELMORA";
  tw::platform::AppProductName = "Tallyweave";
  // With nothing stored yet, the environment alone must lead to German. Without this proof,
  // English at the end would say nothing about the stored choice.
  LoadChosenLanguage();
  ASSERT_EQ(CurrentLanguage(), "German");

  auto* dialog = new TTranslateForm;
  dialog->settingsFolder = config.path();
  // The yes below really starts the restart script, so the program it runs has to be one that ends
  // at once.
  dialog->executablePath = "/bin/true";
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  dialog->ComboBox1->setFocus();
  // Home moves to the first entry of the list, as a user at the keyboard would do it. The
  // assertion after it makes sure that this is English.
  QTest::keyClick(dialog->ComboBox1, Qt::Key_Home);
  ASSERT_EQ(dialog->ComboBox1->currentText(), "English");
  {
    // The dialog still speaks German here, so the button is found under its German caption.
    NextBox yes("Ja");
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton, Qt::NoModifier, dialog->BitBtn1->rect().center());
    EXPECT_TRUE(yes->seen);
  }
  delete dialog;

  LoadChosenLanguage();  // as the restarted program does
  // Choosing English means that no language file is loaded, so the language name is empty and each
  // text is its own key.
  EXPECT_EQ(CurrentLanguage(), "");
  EXPECT_EQ(Translate("Send"), "Send");

  // A null value would leave the variable set but empty, so a variable that was unset before is
  // removed again afterwards.
  qputenv("XDG_CONFIG_HOME", oldConfig);
  if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
  qputenv("LANG", oldLang);
  if (oldLang.isNull()) qunsetenv("LANG");
  LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
}

// Gives each dialog test its own folder with language files, settings and restart script. A test
// first loads a language, then calls Open(), then works on the widgets; TearDown() removes the
// dialog and puts the process-wide state back.
class LanguageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    languages = folder.filePath("Languages");
  }
  void TearDown() override {
    // The QPointer turns null if the dialog is already gone, and deleting null does nothing.
    delete dialog.data();
    // A test's handler may hold a reference to one of its local variables, which no longer exists
    // by now, so it must not stay installed.
    tw::platform::SetErrorBoxHandler({});
    LoadLanguageFrom(QStringLiteral("/nonexistent"), QString(), 1033);
  }

  // Each file serves a case: German has the texts of the restart question, French names no
  // translators, English competes with the built-in entry, zulu tests sorting without case, and
  // Germanlang.txt lacks the dot before "lang". `loaded` is the file to load; the others are only
  // listed.
  void WithLanguageFiles(const QString& loaded) {
    QDir(folder.path()).mkpath("Languages");
    WriteText(languages + "/German.lang.txt",
              "{INFO:Translated By}A, B ,C\n{Language}Sprache\n{OK}OK\n{Yes}Ja\n{No}Nein\n"
              "{Confirmation}Bestätigung\n{Restart Application?}Anwendung neu starten?\n");
    WriteText(languages + "/French.lang.txt", "{Language}Langue\n");
    WriteText(languages + "/Catalan.lang.txt", "{INFO:Translated By}Joan\n");
    WriteText(languages + "/English.lang.txt", "{INFO:Translated By}Somebody\n");
    WriteText(languages + "/zulu.lang.txt", "\n");
    WriteText(languages + "/Germanlang.txt", "\n");
    LoadLanguageFrom(folder.path(), loaded, 1033);
  }

  void Open() {
    dialog = new TTranslateForm;
    dialog->settingsFolder = folder.path();
    // No such file exists, so a test that lets the restart go through sets a real program first.
    dialog->executablePath = folder.filePath("tallyweave");
    dialog->userStoreFile = folder.filePath("config/user.ini").toStdString();
    dialog->show();
  }

  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < dialog->ComboBox1->count(); ++i) items.append(dialog->ComboBox1->itemText(i));
    return items;
  }

  // findText returns the first match, so "English" means the upper of two equal entries. A text
  // that is not in the list gives -1, which clears the selection.
  void Select(const QString& text) {
    dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }

  QTemporaryDir folder;
  QString languages;
  QPointer<TTranslateForm> dialog;
};

TEST_F(LanguageDialogTest, WithoutLanguageFilesOnlyEnglishByTheMakerAndOkJustCloses) {
  LoadLanguageFrom(folder.path(), QString(), 1033);
  Open();
  EXPECT_EQ(dialog->windowTitle(), "Language");
  EXPECT_EQ(Items(), QStringList{"English"});
  EXPECT_EQ(dialog->RichEdit1->toPlainText(), "Kelmora");
  EXPECT_EQ(dialog->InitialLanguage(), "English");
  EXPECT_EQ(dialog->Label3->toolTip(), "https://" + QString::fromLatin1(tw::web::ServiceHost) + "/translation/");
  NextBox seen;
  dialog->BitBtn1Click();
  // The watcher's timer ticks every 10 ms but only while events are processed. Waiting 50 ms gives
  // it several chances to notice a box that should not be there.
  QTest::qWait(50);
  EXPECT_FALSE(seen->seen);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(LanguageDialogTest, ListsSortedNamesSelectsTheLoadedOneAndShowsItsTranslators) {
  WithLanguageFiles("German.lang.txt");
  Open();
  EXPECT_EQ(dialog->windowTitle(), "Sprache");
  // Sorted without regard to case; the design's "English" stays beside the file's; Germanlang.txt has
  // an empty name.
  EXPECT_EQ(Items(), (QStringList{"", "Catalan", "English", "English", "French", "German", "zulu"}));
  EXPECT_EQ(dialog->ComboBox1->currentText(), "German");
  EXPECT_EQ(dialog->InitialLanguage(), "German");
  EXPECT_EQ(dialog->RichEdit1->toPlainText(), "A\nB\nC");

  struct Case {
    const char* language;
    const char* translators;
  };
  // French has no translator line, so the lookup hands back the key itself. For "English" the
  // built-in maker is shown and not the "Somebody" of English.lang.txt.
  for (const Case& c : {Case{"French", "INFO:Translated By"}, Case{"Catalan", "Joan"}, Case{"English", "Kelmora"},
                        Case{"", ""}}) {
    Select(c.language);
    EXPECT_EQ(dialog->RichEdit1->toPlainText(), c.translators) << c.language;
  }
}

// The share of pixels in the flag corner of the closed combo box that have colour `rgb`.
double FlagShare(QWidget* combo, QRgb rgb) {
  const QImage image = combo->grab().toImage();
  int hits = 0;
  int all = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < 40 && x < image.width(); ++x) {
      ++all;
      // The mask drops the alpha byte. Only exact matches count, so blended edge pixels do not: of
      // 40 x 25 = 1000 pixels, more than 20 must match to pass a limit of 0.02.
      if ((image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) ++hits;
    }
  }
  return all ? static_cast<double>(hits) / all : 0;
}

TEST_F(LanguageDialogTest, EachItemShowsItsFlag) {
  WithLanguageFiles("German.lang.txt");
  Open();
  QApplication::processEvents();
  EXPECT_GT(FlagShare(dialog->ComboBox1, qRgb(0xdd, 0x00, 0x00)), 0.02) << "German red";
  EXPECT_GT(FlagShare(dialog->ComboBox1, qRgb(0xff, 0xce, 0x00)), 0.02) << "German gold";
  Select("Catalan");
  EXPECT_EQ(FlagShare(dialog->ComboBox1, qRgb(0xdd, 0x00, 0x00)), 0.0);
  EXPECT_GT(FlagShare(dialog->ComboBox1, qRgb(0xc9, 0xce, 0xd6)), 0.02) << "the unknown-language picture";
}

TEST_F(LanguageDialogTest, BackToTheInitialLanguageClosesWithoutAQuestion) {
  WithLanguageFiles("German.lang.txt");
  Open();
  // The choice is compared with the initial language when OK is clicked, so a detour over French
  // leaves nothing to ask.
  Select("French");
  Select("German");
  NextBox seen;
  dialog->BitBtn1Click();
  QTest::qWait(50);
  EXPECT_FALSE(seen->seen);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(QFile::exists(folder.filePath("start.sh")));
}

TEST_F(LanguageDialogTest, NoKeepsTheDialogOpenAndAsksAgain) {
  WithLanguageFiles("German.lang.txt");
  Open();
  Select("French");
  for (int round = 0; round < 2; ++round) {
    // A watcher records one box only, so each round needs a fresh one. The second round shows that
    // a No does not count as an answer for later clicks.
    NextBox seen("Nein");
    dialog->BitBtn1Click();
    ASSERT_TRUE(seen->seen);
    EXPECT_EQ(seen->caption, "Bestätigung");
    EXPECT_EQ(seen->text, "Anwendung neu starten?");
    EXPECT_EQ(seen->buttons, (QStringList{"Ja", "Nein"}));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->ComboBox1->currentText(), "French");
  }
  EXPECT_FALSE(QFile::exists(folder.filePath("start.sh")));
  // After a No neither the script nor the settings file may exist: the choice is stored only once
  // the restart is agreed to.
  EXPECT_FALSE(QFile::exists(folder.filePath("config/user.ini")));
}

TEST_F(LanguageDialogTest, YesKeepsTheChoiceWritesTheScriptAndCloses) {
  WithLanguageFiles("German.lang.txt");
  Open();
  dialog->executablePath = "/bin/true";
  Select("French");
  NextBox seen("Ja");
  dialog->BitBtn1Click();
  ASSERT_TRUE(seen->seen);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // A store opened anew on the same file shows that the choice reached the disk.
  tw::platform::UserStore store(folder.filePath("config/user.ini").toStdString());
  EXPECT_EQ(store.ReadString("Settings", "LanguageFile", ""), "French.lang.txt");
  EXPECT_EQ(ReadText(folder.filePath("start.sh")), RestartScriptText("/bin/true"));
}

TEST_F(LanguageDialogTest, ScriptThatCannotBeWrittenIsReportedAndNothingRestarts) {
  WithLanguageFiles("German.lang.txt");
  Open();
  // The script goes into the settings folder, and writing it fails when that folder is missing.
  // The error must be reported with the file's name and the dialog must stay open, although the
  // user said yes.
  dialog->settingsFolder = folder.filePath("no such folder");
  QString reported;
  tw::platform::SetErrorBoxHandler([&reported](const QString&, const QString& text) { reported = text; });
  Select("French");
  NextBox seen("Ja");
  dialog->BitBtn1Click();
  EXPECT_TRUE(reported.contains("start.sh")) << reported.toStdString();
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
