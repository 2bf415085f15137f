// The user's interface language and locale as the POSIX locale environment names them, turned into the
// Windows language identifiers that "LanguageCodes.csv" is written in.
#pragma once

#include <QString>

namespace tw::i18n {

struct LocaleId {
  const char* name;  // language-region, "de-DE"
  unsigned id;       // Windows language identifier, 1031
};

// The table entry for a POSIX locale value ("de_DE.UTF-8", "de", "pt_BR@x"): the exact language and
// region when we know them, else the language's usual region; nullptr for C/POSIX, empty or unknown.
const LocaleId* FindLocale(const QString& posix_locale);

// The table entry for a Windows language identifier; nullptr for one we do not know.
const LocaleId* FindLocaleById(unsigned id);

// The locale that names the user's messages: LC_ALL, LC_MESSAGES, LANG, the first that is set; with
// `include_language_list`, the first entry of a LANGUAGE list ("de:en") takes precedence.
QString LocaleFromEnvironment(bool include_language_list);

// True for "C", "POSIX" and their codeset forms ("C.UTF-8").
bool IsCLocale(const QString& posix_locale);

}  // namespace tw::i18n
