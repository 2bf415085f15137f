#include "i18n/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>

#include "i18n/translation.h"

namespace tw::i18n {
namespace {

TEST(QtTranslationsTest, LanguageFileGivesTheLocaleOfItsCode) {
  const QStringList table = {QStringLiteral("1031,German.lang.txt"), QStringLiteral(" 2055 , german.LANG.txt "),
                             QStringLiteral("1036,French.lang.txt"), QStringLiteral("no comma"),
                             QStringLiteral("99999,Klingon.lang.txt")};
  const struct {
    const char* file;
    unsigned ui_language;
    const char* locale;
  } cases[] = {
      {"German.lang.txt", 1031, "de_DE"},  // the user's own
      {"German.lang.txt", 2055, "de_CH"},  // the user's own region, as the table gives it the file
      {"German.lang.txt", 1036, "de_DE"},  // a file chosen in the dialog: its first code
      {"French.lang.txt", 1033, "fr_FR"},
      {"Klingon.lang.txt", 1033, ""},      // a code we do not know
      {"Italian.lang.txt", 1040, ""},      // no line names it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(LocaleOfLanguageFile(table, QString::fromLatin1(c.file), c.ui_language), QString::fromLatin1(c.locale));
  }
}

// Qt's standard buttons follow the loaded language, and go back to English when none is loaded.
TEST(QtTranslationsTest, StandardButtonsFollowTheLoadedLanguage) {
  static int argc = 1;
  static char name[] = "i18n_tests";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
  if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm"))) {
    GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
  }
  auto cancelText = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
  };
  LoadLanguageFrom(QStringLiteral(TW_BIN_DIR), QStringLiteral("German.lang.txt"), 1033);
  ASSERT_FALSE(LanguageFilePath().isEmpty());
  EXPECT_TRUE(LoadQtTranslations());
  EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));

  LoadLanguageFrom(QStringLiteral(TW_BIN_DIR), QString(), 1033);
  EXPECT_FALSE(LoadQtTranslations());
  EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace tw::i18n
