// The language the user picked in the language dialog, kept in the user store so that the restart
// (and every later start) loads it instead of making the automatic choice.
#pragma once

#include <QString>

namespace tw::platform {
class UserStore;
}

namespace tw::i18n {

inline constexpr char kLanguageSection[] = "Settings";
inline constexpr char kLanguageKey[] = "LanguageFile";
// What choosing "English" stores; it stands without a file of that name.
inline constexpr char kEnglishChoice[] = "English.lang.txt";

// The program's user store (the one that keeps the update check's state).
platform::UserStore ProgramUserStore();

// Stores the file name of the chosen language. Throws std::system_error naming the file on failure.
void SetLanguageFile(platform::UserStore& store, const QString& fileName);
void SetLanguageFile(const QString& fileName);

// The stored file name when it names a file directly inside `languagesFolder`, or the choice of English;
// otherwise empty, so that the automatic choice applies.
QString StoredLanguageFile(const platform::UserStore& store, const QString& languagesFolder);

// LoadLanguage with the stored choice, or the automatic choice when there is none: the start-up's
// language step.
void LoadChosenLanguage();

}  // namespace tw::i18n
