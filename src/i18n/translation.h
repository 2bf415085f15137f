// Language files beside the executable and the lookup through which dialogs show their texts.
//
// The state is process-wide: LoadLanguage fills it once on the window thread before any dialog or the
// update-check thread exists; afterwards it is only read, so lookups take no lock.
#pragma once

#include <QString>
#include <QStringList>

namespace tw::i18n {

// Loads the language file `file_name` from the "Languages" folder beside the executable, or, when the
// name is blank, the file that "LanguageCodes.csv" names for the user's interface language. Loads
// nothing (every text stays English) when the folder, the table, the line or the file is missing.
// Throws std::runtime_error when the chosen file exists but cannot be read.
void LoadLanguage(const QString& file_name);

// LoadLanguage with the folder that holds "Languages" and the interface language given, for callers that know
// them (the tests, a language chosen elsewhere).
void LoadLanguageFrom(const QString& data_folder, const QString& file_name, unsigned ui_language_id);

// The lines of the code table at `path`: a byte-order mark selects UTF-8 or UTF-16, otherwise the
// system's narrow encoding. Empty when it cannot be read.
QStringList ReadCodeTable(const QString& path);

// Blanks and control characters (code 32 and below) cut from both ends.
QString TrimControl(const QString& text);

// The English `key` translated by the loaded language, or the key itself when there is no language, no
// line for the key or an empty translation.
QString Translate(const QString& key);

// The translation of `key` in `lines` (a language file that is not loaded), even when it is empty; the
// key itself when no line matches.
QString TranslateFrom(const QString& key, const QStringList& lines);

// Appends the names of the files in `folder` matching "*lang.txt" (any case) to LanguageFiles().
void ListLanguageFiles(const QString& folder);

// Language-region name of the user's locale ("de-DE"); "xx" for the C/POSIX locale or one we do not know.
QString UserLocaleName();

// The Windows language identifier of the user's interface language (1031 for German (Germany)); 1033
// when the environment names none.
unsigned UserDefaultUILanguage();

// The language name of a language file: the part before the first ".lang.txt" (exact case), or empty.
QString LanguageNameOf(const QString& file_name);

// Read-only views of the state that LoadLanguage set.
const QString& LanguagesFolder();
const QStringList& LanguageFiles();
const QString& CurrentLanguage();
const QString& LanguageFilePath();
const QStringList& LanguageLines();

// Reads a language file's lines (UTF-8, byte-order mark skipped, lines ending at CR LF, LF or CR).
// Throws std::runtime_error naming the file when it cannot be read.
QStringList ReadLanguageLines(const QString& path);

}  // namespace tw::i18n
