// The language dialog: the language files found at start with their flags and translators, a link to
// the maker's translation page, and a restart of the program when the user picks another language.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <filesystem>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tw::i18n {

// The picture name of a language's flag: "xx" for a name not in the table (exact case).
QString FlagImageName(const QString& languageName);
// ":/images/flags/<name>.svg"
QString FlagImagePath(const QString& languageName);

// The translator entry split at its commas, each name trimmed of blanks and control characters. An
// empty entry gives no lines.
QStringList TranslatorLines(const QString& translators);

// The translators of a language as the dialog shows them: "Kelmora" for "English", else the
// "INFO:Translated By" entry of `languagesFolder`/<name>.lang.txt; empty when it cannot be read.
QString TranslatorsOf(const QString& languagesFolder, const QString& languageName);

// `text` as one word for a POSIX shell: single quotes, each quote inside written as '\''.
QString ShellQuote(const QString& text);

// The restart script: two echo lines, a one-second pause, then the executable.
QString RestartScriptText(const QString& executablePath);

// Writes "start.sh" into `settingsFolder` (overwriting one that is there) and returns its path.
// Throws std::runtime_error naming the file when it cannot be written.
QString WriteRestartScript(const QString& settingsFolder, const QString& executablePath);

// Starts the script with /bin/sh, detached from this process, in `workingFolder`. False when it could
// not be started.
bool StartRestartScript(const QString& scriptPath, const QString& workingFolder);

// A standard question box whose caption and button captions the caller gives; the buttons stand in
// the order Yes, No, ... and take the captions in that order, as long as captions remain.
QMessageBox::StandardButton CustomMessageDialog(QWidget* parent, const QString& message, QMessageBox::Icon kind,
                                                QMessageBox::StandardButtons buttons, const QString& caption,
                                                const QStringList& buttonCaptions);

// The combo box of the dialog: keeps its items sorted without regard to case, and shows each with its
// flag, also when closed.
class FlagComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit FlagComboBox(QWidget* parent = nullptr);
  // Inserts `text` at its sorted place (after equal ones) and returns its index.
  int AddSorted(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TTranslateForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTranslateForm(QWidget* parent = nullptr);

  void FormCreate();
  void ComboBox1Change();
  void BitBtn1Click();
  void Label3Click();

  // The text of the item selected when the dialog finished its creation.
  const QString& InitialLanguage() const { return initialLanguage_; }

  // Where the script goes, what it starts and where the choice is kept; tests point them elsewhere.
  QString settingsFolder;
  QString executablePath;
  std::filesystem::path userStoreFile;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  FlagComboBox* ComboBox1 = nullptr;
  QPlainTextEdit* RichEdit1 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildLayout();
  void FitToTexts();
  void Restart(const QString& language);

  QFrame* separator_ = nullptr;
  QWidget* bottom_ = nullptr;
  QString initialLanguage_;
  bool centred_ = false;
};

}  // namespace tw::i18n
