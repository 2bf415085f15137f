#include "i18n/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <stdexcept>

#include "i18n/locale_ids.h"
#include "platform/data_folder.h"

namespace tw::i18n {
namespace {

struct LanguageState {
  QString folder;
  QStringList files;
  QString current_language;
  QString file_path;
  QStringList lines;
};

LanguageState& State() {
  static LanguageState state;
  return state;
}

// Equal without regard to the case of A to Z only; other letters compare exactly.
bool EqualAsciiNoCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (x >= u'a' && x <= u'z') x = x - u'a' + u'A';
    if (y >= u'a' && y <= u'z') y = y - u'a' + u'A';
    if (x != y) return false;
  }
  return true;
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < size) lines.append(text.mid(start));
  return lines;
}

QString WantedFileFromTable(const QStringList& table, unsigned ui_language_id) {
  const QString code = QString::number(ui_language_id);
  for (const QString& line : table) {
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) continue;
    if (TrimControl(line.left(comma)) == code) return TrimControl(line.mid(comma + 1));
  }
  return {};
}

}  // namespace

QStringList ReadCodeTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {};
  auto encoding = QStringConverter::encodingForData(bytes);
  QStringDecoder decoder(encoding.value_or(QStringConverter::System));
  QString text = decoder.decode(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return SplitLines(text);
}

QString TrimControl(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= u' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= u' ') --end;
  return text.mid(begin, end - begin);
}

QStringList ReadLanguageLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot read the language file " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error("Cannot read the language file " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  // Invalid UTF-8 becomes replacement characters: a damaged line only loses its own text.
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return SplitLines(text);
}

QString LanguageNameOf(const QString& file_name) {
  const qsizetype at = file_name.indexOf(QStringLiteral(".lang.txt"));
  return at < 0 ? QString() : file_name.left(at);
}

void ListLanguageFiles(const QString& folder) {
  QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (entries.hasNext()) {
    entries.next();
    const QString name = entries.fileName();
    if (name.endsWith(QStringLiteral("lang.txt"), Qt::CaseInsensitive)) State().files.append(name);
  }
}

void LoadLanguageFrom(const QString& data_folder, const QString& file_name, unsigned ui_language_id) {
  LanguageState& state = State();
  state = LanguageState{};
  QString base = data_folder;
  if (!base.endsWith(u'/')) base += u'/';
  state.folder = base + QStringLiteral("Languages");
  if (!QFileInfo(state.folder).isDir()) return;
  ListLanguageFiles(state.folder);

  QString name = file_name;
  if (TrimControl(file_name).isEmpty()) {
    name.clear();
    const QString table_path = state.folder + QStringLiteral("/LanguageCodes.csv");
    if (QFileInfo::exists(table_path)) {
      const QString wanted = WantedFileFromTable(ReadCodeTable(table_path), ui_language_id & 0xFFFF);
      if (!wanted.isEmpty()) {
        for (const QString& listed : state.files) {
          if (EqualAsciiNoCase(listed, wanted)) {
            name = listed;
            break;
          }
        }
      }
    }
  }
  if (name.isEmpty()) return;
  const QString path = state.folder + u'/' + name;
  if (!QFileInfo(path).isFile()) return;
  state.current_language = LanguageNameOf(name);
  state.file_path = path;
  state.lines = ReadLanguageLines(path);
}

void LoadLanguage(const QString& file_name) {
  LoadLanguageFrom(platform::DataFolderHolding(QStringLiteral("Languages")), file_name, UserDefaultUILanguage());
}

QString Translate(const QString& key) {
  const LanguageState& state = State();
  if (state.file_path.isEmpty()) return key;
  const QString prefix = u'{' + key + u'}';
  for (const QString& line : state.lines) {
    if (!line.startsWith(prefix)) continue;
    const QString rest = line.mid(line.indexOf(u'}') + 1);
    return rest.isEmpty() ? key : rest;
  }
  return key;
}

QString TranslateFrom(const QString& key, const QStringList& lines) {
  const QString prefix = u'{' + key + u'}';
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) return line.mid(line.indexOf(u'}') + 1);
  }
  return key;
}

unsigned UserDefaultUILanguage() {
  const LocaleId* locale = FindLocale(LocaleFromEnvironment(true));
  return locale ? locale->id : 1033;
}

namespace {
// The list of locales is the one Qt carries (the Unicode consortium's): a name it falls back from, to
// another region or to C, is not in it.
bool IsKnownLocale(const QString& language, const QString& region) {
  const QLocale locale(language + u'_' + region);
  return locale.language() != QLocale::C &&
         QLocale::languageToCode(locale.language()).compare(language, Qt::CaseInsensitive) == 0 &&
         QLocale::territoryToCode(locale.territory()).compare(region, Qt::CaseInsensitive) == 0;
}
}  // namespace

QString UserLocaleName() {
  const QString locale = LocaleFromEnvironment(false);
  if (locale.isEmpty()) return QStringLiteral("en-US");
  if (IsCLocale(locale)) return QStringLiteral("xx");
  // glibc knows far more regions than our table, so a well-formed language_REGION stands as it is.
  const QString base = locale.section(u'.', 0, 0).section(u'@', 0, 0);
  const QString language = base.section(u'_', 0, 0);
  const QString region = base.section(u'_', 1);
  auto letters = [](const QString& s, int min, int max) {
    if (s.size() < min || s.size() > max) return false;
    for (QChar c : s) {
      if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
  };
  if (letters(language, 2, 3) && letters(region, 2, 2) && IsKnownLocale(language, region)) {
    return language.toLower() + u'-' + region.toUpper();
  }
  if (letters(language, 2, 3) && region.isEmpty()) {
    if (const LocaleId* known = FindLocale(language)) return QString::fromLatin1(known->name);
  }
  return QStringLiteral("xx");
}

const QString& LanguagesFolder() {
  return State().folder;
}
const QStringList& LanguageFiles() {
  return State().files;
}
const QString& CurrentLanguage() {
  return State().current_language;
}
const QString& LanguageFilePath() {
  return State().file_path;
}
const QStringList& LanguageLines() {
  return State().lines;
}

}  // namespace tw::i18n
