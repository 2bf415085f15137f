#include "i18n/language_choice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "i18n/translation.h"
#include "platform/app_identity.h"
#include "platform/data_folder.h"
#include "platform/user_store.h"

namespace tw::i18n {

platform::UserStore ProgramUserStore() {
  return platform::UserStore(
      platform::UserStore::DefaultPath(platform::AppCompanyName.toStdString(), platform::AppProductName.toStdString()));
}

void SetLanguageFile(platform::UserStore& store, const QString& fileName) {
  store.WriteString(kLanguageSection, kLanguageKey, fileName.toStdString());
}

void SetLanguageFile(const QString& fileName) {
  platform::UserStore store = ProgramUserStore();
  SetLanguageFile(store, fileName);
}

QString StoredLanguageFile(const platform::UserStore& store, const QString& languagesFolder) {
  const QString name = QString::fromStdString(store.ReadString(kLanguageSection, kLanguageKey, ""));
  // Only a plain file name counts: the store is text the user can edit.
  if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    return {};
  }
  if (QFileInfo(languagesFolder + u'/' + name).isFile()) return name;
  // English is built in and has no file: chosen, it must still win over the automatic choice, which
  // loading the missing file gives (no language loaded).
  return name == kEnglishChoice ? name : QString();
}

void LoadChosenLanguage() {
  const QString folder = platform::DataFolderHolding(QStringLiteral("Languages"));
  LoadLanguage(StoredLanguageFile(ProgramUserStore(), folder + QStringLiteral("Languages")));
}

}  // namespace tw::i18n
