/*
 * Works back from the loaded language file to a locale, through the code table and the locale
 * table, and installs Qt's own "qtbase" translation for it. LoadLanguage has to run first, since
 * the file path and folder come from its state, and the application object must exist. The
 * translator is a named child of that object, which is how the next call finds and replaces it.
 */
#include "i18n/qt_translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "i18n/locale_ids.h"
#include "i18n/translation.h"

namespace tw::i18n {

namespace {

// The codes the table gives `file_name`, in table order, compared as the automatic choice compares.
QList<unsigned> CodesOf(const QStringList& code_table, const QString& file_name) {
  QList<unsigned> codes;
  for (const QString& line : code_table) {
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0 || TrimControl(line.mid(comma + 1)).compare(file_name, Qt::CaseInsensitive) != 0) continue;
    bool ok = false;
    const unsigned code = TrimControl(line.left(comma)).toUInt(&ok);
    if (ok) codes.append(code);
  }
  return codes;
}

}  // namespace

QString LocaleOfLanguageFile(const QStringList& code_table, const QString& file_name, unsigned ui_language_id) {
  const QList<unsigned> codes = CodesOf(code_table, file_name);
  if (codes.isEmpty()) return {};
  // Several codes may share one file: with 1031 and 2055 listed, a user of 2055 gets "de_CH" and a
  // user of 1033 gets the first code's "de_DE".
  const LocaleId* locale = FindLocaleById(codes.contains(ui_language_id) ? ui_language_id : codes.first());
  return locale ? QString::fromLatin1(locale->name).replace(u'-', u'_') : QString();
}

bool LoadQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const QString kName = QStringLiteral("tw_qt_translations");
  // Old translators go before the checks below, so a call that ends without a new one leaves none
  // from an earlier call behind.
  for (QTranslator* old : app->findChildren<QTranslator*>(kName, Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(old);
    delete old;
  }
  if (LanguageFilePath().isEmpty()) return false;
  const QString locale =
      LocaleOfLanguageFile(ReadCodeTable(LanguagesFolder() + QStringLiteral("/LanguageCodes.csv")),
                           QFileInfo(LanguageFilePath()).fileName(), UserDefaultUILanguage());
  if (locale.isEmpty()) return false;
  auto* translator = new QTranslator(app);
  translator->setObjectName(kName);
  if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace tw::i18n
