// Qt's own texts (standard buttons, file dialogs) in the language the program shows, where Qt ships a
// translation for it.
#pragma once

#include <QString>
#include <QStringList>

namespace tw::i18n {

// The locale ("de_CH") of the language file `file_name` by the code table's lines: the user's own
// interface language when the table gives it that file, else the first code the table gives it. Empty
// when no code names the file or the code is unknown.
QString LocaleOfLanguageFile(const QStringList& code_table, const QString& file_name, unsigned ui_language_id);

// Loads Qt's translation for the loaded language file (none when no file is loaded), replacing the one
// an earlier call loaded. True when one was loaded.
bool LoadQtTranslations();

}  // namespace tw::i18n
