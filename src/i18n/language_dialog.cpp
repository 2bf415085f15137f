#include "i18n/language_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "i18n/language_choice.h"
#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "platform/desktop.h"
#include "platform/error_box.h"
#include "platform/user_store.h"
#include "web/service_host.h"

namespace tw::i18n {
namespace {

constexpr int kFlagSize = 16;
const QString kEnglish = QStringLiteral("English");
const QString kMaker = QStringLiteral("Kelmora");

// Language name -> flag picture; "us" has a picture but no language.
constexpr std::array<std::pair<const char*, const char*>, 28> kFlags{{
    {"English", "flag"},
    {"German", "de"},
    {"French", "fr"},
    {"Turkish", "tr"},
    {"Albanian", "al"},
    {"Arabic", "sa"},
    {"Bulgarian", "bg"},
    {"ChineseSimplified", "cn"},
    {"ChineseTraditional", "tw"},
    {"Czech", "cz"},
    {"Dutch", "nl"},
    {"Finnish", "fi"},
    {"Greek", "gr"},
    {"Hebrew", "il"},
    {"Hungarian", "hu"},
    {"Italian", "it"},
    {"Japanese", "jp"},
    {"Korean", "kr"},
    {"Persian", "ir"},
    {"Polish", "pl"},
    {"PortugueseBrazil", "br"},
    {"PortuguesePortugal", "pt"},
    {"Russian", "ru"},
    {"Slovenian", "si"},
    {"Spanish", "es"},
    {"Swedish", "se"},
    {"Ukrainian", "ua"},
    {"Vietnamese", "vi"},
}};

QFont DesignFont(int pixelHeight) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelHeight);
  return font;
}

// A flag at 16 x 16, its own proportions kept and centred.
QPixmap FlagPixmap(const QString& languageName, qreal ratio) {
  QPixmap pixmap(QSize(kFlagSize, kFlagSize) * ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(FlagImagePath(languageName));
  if (renderer.isValid()) {
    QSizeF size = renderer.defaultSize();
    size.scale(QSizeF(kFlagSize, kFlagSize) * ratio, Qt::KeepAspectRatio);
    const QPointF corner((pixmap.width() - size.width()) / 2, (pixmap.height() - size.height()) / 2);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(corner, size));
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// Flag at the item's top-left corner, the text 16 pixels further right, in the item's state colours.
void DrawFlagItem(QPainter& painter, const QRect& rect, const QString& text, bool selected,
                  const QPalette& palette, const QFont& font, qreal ratio) {
  painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
  painter.drawPixmap(rect.topLeft(), FlagPixmap(text, ratio));
  painter.setFont(font);
  painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const QRect textRect = rect.adjusted(kFlagSize + 2, 0, 0, 0);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

class FlagItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    DrawFlagItem(*painter, option.rect, index.data(Qt::DisplayRole).toString(),
                 (option.state & QStyle::State_Selected) != 0, option.palette, option.font,
                 painter->device()->devicePixelRatioF());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width() + kFlagSize, 18);
  }
};

}  // namespace

QString FlagImageName(const QString& languageName) {
  for (const auto& [language, image] : kFlags) {
    if (languageName == QLatin1String(language)) return QString::fromLatin1(image);
  }
  return QStringLiteral("xx");
}

QString FlagImagePath(const QString& languageName) {
  return QStringLiteral(":/images/flags/") + FlagImageName(languageName) + QStringLiteral(".svg");
}

QStringList TranslatorLines(const QString& translators) {
  QStringList lines;
  if (translators.isEmpty()) return lines;
  for (const QString& piece : translators.split(u',')) lines.append(TrimControl(piece));
  return lines;
}

QString TranslatorsOf(const QString& languagesFolder, const QString& languageName) {
  if (languageName == kEnglish) return kMaker;
  try {
    const QStringList lines = ReadLanguageLines(languagesFolder + u'/' + languageName + QStringLiteral(".lang.txt"));
    return TranslateFrom(QStringLiteral("INFO:Translated By"), lines);
  } catch (const std::exception&) {
    return {};
  }
}

QString ShellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

QString RestartScriptText(const QString& executablePath) {
  return QStringLiteral(
             "#!/bin/sh\n"
             "echo 'This file was created automatically to restart the program.'\n"
             "echo 'It is safe to delete this file.'\n"
             "sleep 1\n"
             "exec ") +
         ShellQuote(executablePath) + u'\n';
}

QString WriteRestartScript(const QString& settingsFolder, const QString& executablePath) {
  QString path = settingsFolder;
  if (!path.endsWith(u'/')) path += u'/';
  path += QStringLiteral("start.sh");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error("Cannot write the restart script " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  file.write(RestartScriptText(executablePath).toUtf8());
  if (!file.commit()) {
    throw std::runtime_error("Cannot write the restart script " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  return path;
}

bool StartRestartScript(const QString& scriptPath, const QString& workingFolder) {
  return QProcess::startDetached(QStringLiteral("/bin/sh"), {scriptPath}, workingFolder);
}

QMessageBox::StandardButton CustomMessageDialog(QWidget* parent, const QString& message, QMessageBox::Icon kind,
                                                QMessageBox::StandardButtons buttons, const QString& caption,
                                                const QStringList& buttonCaptions) {
  QMessageBox box(kind, caption, message, QMessageBox::NoButton, parent);
  // Added one by one so that they stand, and take their captions, in the order Yes, No, ...
  static constexpr QMessageBox::StandardButton kOrder[] = {
      QMessageBox::Yes, QMessageBox::No,     QMessageBox::Ok,    QMessageBox::Cancel,
      QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::YesToAll,
      QMessageBox::NoToAll, QMessageBox::Help, QMessageBox::Close};
  qsizetype next = 0;
  for (QMessageBox::StandardButton which : kOrder) {
    if (!(buttons & which)) continue;
    QAbstractButton* button = box.addButton(which);
    if (next < buttonCaptions.size()) button->setText(buttonCaptions[next++]);
  }
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  return pressed ? box.standardButton(pressed) : QMessageBox::NoButton;
}

FlagComboBox::FlagComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new FlagItemDelegate(this));
}

int FlagComboBox::AddSorted(const QString& text) {
  int at = count();
  for (int i = 0; i < count(); ++i) {
    if (QString::compare(text, itemText(i), Qt::CaseInsensitive) < 0) {
      at = i;
      break;
    }
  }
  insertItem(at, text);
  return at;
}

void FlagComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  if (currentIndex() < 0) return;
  const QRect item(field.left(), field.top() + (field.height() - 18) / 2, field.width(), 18);
  DrawFlagItem(painter, item, currentText(), hasFocus(), palette(), font(), devicePixelRatioF());
}

TTranslateForm::TTranslateForm(QWidget* parent)
    : QDialog(parent),
      settingsFolder(platform::SettingsFolder),
      executablePath(QCoreApplication::applicationFilePath()),
      userStoreFile(ProgramUserStore().path()) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("Language"));
  setFixedSize(622, 227);
  BuildLayout();
  FormCreate();
}

void TTranslateForm::BuildLayout() {
  Label1 = new QLabel(this);
  Label1->setFont(DesignFont(16));
  Label1->move(8, 8);
  Label2 = new QLabel(this);
  Label2->setFont(DesignFont(16));
  Label2->move(8, 45);

  ComboBox1 = new FlagComboBox(this);
  ComboBox1->setGeometry(263, 8, 350, 24);
  ComboBox1->setFont(DesignFont(13));
  ComboBox1->AddSorted(kEnglish);
  ComboBox1->setCurrentIndex(0);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TTranslateForm::ComboBox1Change);

  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setGeometry(263, 42, 350, 130);
  RichEdit1->setReadOnly(true);
  RichEdit1->setFont(DesignFont(16));
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette face = RichEdit1->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  RichEdit1->setPalette(face);
  RichEdit1->setPlainText(kMaker);

  separator_ = new QFrame(this);
  separator_->setGeometry(0, 227 - 45 - 1, 622, 1);
  separator_->setFrameStyle(QFrame::HLine | QFrame::Raised);

  bottom_ = new QWidget(this);
  bottom_->setGeometry(0, 227 - 45, 622, 45);
  Label3 = new QLabel(bottom_);
  Label3->setFont(DesignFont(16));
  QFont linkFont = Label3->font();
  linkFont.setUnderline(true);
  Label3->setFont(linkFont);
  QPalette link = Label3->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  Label3->setPalette(link);
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->setToolTip(QStringLiteral("https://") + QString::fromLatin1(web::ServiceHost) +
                     QStringLiteral("/translation/"));
  Label3->setGeometry(8, 0, 250, 45);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label3->installEventFilter(this);

  BitBtn1 = new QPushButton(bottom_);
  BitBtn1->setGeometry(263, 6, 165, 33);
  BitBtn1->setFont(DesignFont(16));
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &TTranslateForm::BitBtn1Click);
  BitBtn2 = new QPushButton(bottom_);
  BitBtn2->setGeometry(448, 6, 165, 33);
  BitBtn2->setFont(DesignFont(16));
  BitBtn2->setAutoDefault(false);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TTranslateForm::FormCreate() {
  setWindowTitle(Translate(QStringLiteral("Language")));
  Label1->setText(Translate(QStringLiteral("User Interface Language:")));
  Label1->adjustSize();
  Label2->setText(Translate(QStringLiteral("Translated by:")));
  Label2->adjustSize();
  BitBtn1->setText(Translate(QStringLiteral("OK")));
  BitBtn2->setText(Translate(QStringLiteral("Cancel")));
  Label3->setText(Translate(QStringLiteral("Contribute to Translation")));
  FitToTexts();

  {
    // Filling the list is no change of the user's; the handler runs once below.
    const QSignalBlocker quiet(ComboBox1);
    for (const QString& file : LanguageFiles()) ComboBox1->AddSorted(LanguageNameOf(file));
    const QString current = CurrentLanguage();
    int selected = ComboBox1->findText(kEnglish, Qt::MatchExactly | Qt::MatchCaseSensitive);
    for (int i = 0; i < ComboBox1->count(); ++i) {
      if (ComboBox1->itemText(i) == current) {
        selected = i;
        break;
      }
    }
    ComboBox1->setCurrentIndex(selected);
  }
  ComboBox1Change();
  initialLanguage_ = ComboBox1->currentText();
}

// The design's places where the texts fit; a translation whose labels need more moves the right-hand
// column over and widens the window by as much, so that no label runs under its neighbour.
void TTranslateForm::FitToTexts() {
  constexpr int kDesignColumn = 263;
  constexpr int kGap = 8;
  const int labels = std::max({Label1->sizeHint().width(), Label2->sizeHint().width(), Label3->sizeHint().width()});
  const int column = std::max(kDesignColumn, 8 + labels + kGap);
  const int shift = column - kDesignColumn;
  setFixedSize(622 + shift, 227);
  ComboBox1->move(column, 8);
  RichEdit1->move(column, 42);
  separator_->setFixedWidth(width());
  bottom_->setFixedWidth(width());
  Label3->setFixedWidth(column - 8 - 5);
  BitBtn1->move(column, 6);
  BitBtn2->move(column + 185, 6);
}

void TTranslateForm::ComboBox1Change() {
  RichEdit1->clear();
  const QStringList lines = TranslatorLines(TranslatorsOf(LanguagesFolder(), ComboBox1->currentText()));
  if (!lines.isEmpty()) RichEdit1->setPlainText(lines.join(u'\n'));
}

void TTranslateForm::BitBtn1Click() {
  const QString language = ComboBox1->currentText();
  if (language == initialLanguage_) {
    accept();
    return;
  }
  const QMessageBox::StandardButton answer = CustomMessageDialog(
      this, Translate(QStringLiteral("Restart Application?")), QMessageBox::Question,
      QMessageBox::Yes | QMessageBox::No, Translate(QStringLiteral("Confirmation")),
      {Translate(QStringLiteral("Yes")), Translate(QStringLiteral("No"))});
  if (answer != QMessageBox::Yes) return;
  Restart(language);
}

void TTranslateForm::Restart(const QString& language) {
  QString script;
  try {
    platform::UserStore store(userStoreFile);
    SetLanguageFile(store, language + QStringLiteral(".lang.txt"));
    QApplication::processEvents();
    script = WriteRestartScript(settingsFolder, executablePath);
  } catch (const std::exception& e) {
    // As any failure that leaves a handler: reported, the program goes on, no restart.
    platform::ShowErrorBox(e);
    return;
  }
  QApplication::processEvents();
  StartRestartScript(script, settingsFolder);
  QApplication::processEvents();
  accept();
  QApplication::quit();
}

void TTranslateForm::Label3Click() {
  platform::OpenUrl(QUrl(QStringLiteral("https://") + QString::fromLatin1(web::ServiceHost) +
                         QStringLiteral("/translation/")));
}

bool TTranslateForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label3 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label3Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TTranslateForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
  }
}

}  // namespace tw::i18n
