/*
 * Checks how language files are found, chosen, read and looked up, and how the user's language is
 * taken from the environment. Most tests write small files into a temporary folder, load from it
 * and ask the global lookup functions; the last ones run on the real language files. Each load
 * replaces the language of the whole process, so a test has to load its own before it asks for a
 * text. The environment variables are process-wide too and are changed only through a guard
 * object.
 */
#include "i18n/translation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace tw::i18n {
namespace {

// A folder playing the executable's folder, with a "Languages" folder of the given files.
struct LanguagesFixture {
  QTemporaryDir root;
  // The failure check is EXPECT_TRUE because the ASSERT macros return from the function, which
  // does not compile in a constructor. A file that cannot be opened therefore fails the test but
  // does not stop it.
  explicit LanguagesFixture(const std::map<QString, QByteArray>& files) {
    QDir(root.path()).mkdir(QStringLiteral("Languages"));
    for (const auto& [name, bytes] : files) {
      QFile file(root.path() + QStringLiteral("/Languages/") + name);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
  }
  // A given name is used as it stands. The id matters when the name is blank, because the file is
  // then looked up by its code; 1031 is German.
  void Load(const QString& name, unsigned id = 1031) { LoadLanguageFrom(root.path(), name, id); }
};

TEST(LoadLanguageTest, WithoutLanguagesFolderEverythingStaysEnglish) {
  QTemporaryDir root;
  LoadLanguageFrom(root.path(), QString(), 1031);
  EXPECT_TRUE(LanguageFiles().isEmpty());
  EXPECT_TRUE(LanguageFilePath().isEmpty());
  // The folder's path is reported even though the folder does not exist.
  EXPECT_EQ(LanguagesFolder(), root.path() + QStringLiteral("/Languages"));
  EXPECT_EQ(Translate(QStringLiteral("Send")), QStringLiteral("Send"));
}

TEST(TranslateTest, FollowsTheLineRules) {
  // Mixes all three line ends, CR LF, LF and a lone CR, and leaves the last line without one. The
  // literal is split before the final "e" because the compiler would otherwise read it as a
  // further digit of \x9F.
  const QByteArray content =
      "\xEF\xBB\xBF{First}Erste\r\n"
      "{Send}Senden  \r\n"
      "{Empty}\n"
      "{Empty}Leer\n"
      " {Indented}Eingerueckt\n"
      "remark line\n"
      "{OK}A}B\n"
      "{Sending}Wird gesendet\r"
      "{Cr}Nach CR\r"
      "{Umlaut}Gr\xC3\xBC\xC3\x9F"
      "e";
  LanguagesFixture fixture({{QStringLiteral("German.lang.txt"), content}});
  fixture.Load(QStringLiteral("German.lang.txt"));
  ASSERT_EQ(CurrentLanguage(), QStringLiteral("German"));

  // A key without a usable translation comes back unchanged. "Empty" shows two rules at once: its
  // first line decides, so "Leer" is not reached, and since that line is empty the key itself is
  // returned.
  const std::pair<const char*, QString> cases[] = {
      {"First", QStringLiteral("Erste")},            // the byte-order mark does not hide the first line
      {"Send", QStringLiteral("Senden  ")},          // trailing blanks belong to the translation
      {"send", QStringLiteral("send")},              // keys match with regard to case
      {"Empty", QStringLiteral("Empty")},            // first line wins even when empty
      {"Indented", QStringLiteral("Indented")},      // a line not starting with "{" is ignored
      {"OK", QStringLiteral("A}B")},                 // only the first "}" ends the key
      {"Sendin", QStringLiteral("Sendin")},          // a longer key's line does not match
      {"Sending", QStringLiteral("Wird gesendet")},  // lines may end at a lone CR
      {"Cr", QStringLiteral("Nach CR")},
      {"Umlaut", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                   "e")},
      {"Missing", QStringLiteral("Missing")},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(Translate(QString::fromLatin1(key)), expected) << key;
  }
}

// Unlike Translate(), this lookup in a given list returns an empty translation as it is. The first
// matching line still decides, so the "X" of the second is not used; the key comes back only when
// no line matches.
TEST(TranslateFromTest, ReturnsEvenAnEmptyTranslation) {
  const QStringList with_empty = {QStringLiteral("{INFO:Translated By}"),
                                  QStringLiteral("{INFO:Translated By}X")};
  EXPECT_EQ(TranslateFrom(QStringLiteral("INFO:Translated By"), with_empty), QString());
  EXPECT_EQ(TranslateFrom(QStringLiteral("INFO:Translated By"), {QStringLiteral("{OK}Tamam")}),
            QStringLiteral("INFO:Translated By"));
  EXPECT_EQ(TranslateFrom(QStringLiteral("OK"), {}), QStringLiteral("OK"));
  EXPECT_EQ(TranslateFrom(QStringLiteral("INFO:Translated By"), {QStringLiteral("{INFO:Translated By}A, B")}),
            QStringLiteral("A, B"));
}

TEST(LoadLanguageTest, AutomaticChoiceByCodeTable) {
  const QByteArray german = "{Send}Senden\n";
  QByteArray utf16_table("\xFF\xFE", 2);
  // A zero byte after each character makes the text UTF-16 with the low byte first, as the mark FF
  // FE announces: "1" becomes 31 00. The 22 characters and the mark give 46 bytes.
  for (char c : QByteArray("1031,German.lang.txt\r\n")) utf16_table.append(c).append('\0');
  struct Case {
    const char* name;
    QByteArray table;
    QString file;
    unsigned id;
    QString loaded;    // file name expected to load, empty for none
    QString language;  // expected language name
  };
  // The first case loads its file although the case of the name differs, yet the language name
  // stays empty because the ending is in capitals. In "first line of a code decides" the named
  // file is missing, and the search does not go on to the second line with 1031.
  const Case cases[] = {
      {"blanks around both parts, case-blind file name", " 1031 ,\tGerman.lang.txt \r\n",
       QStringLiteral("GERMAN.LANG.TXT"), 1031, QStringLiteral("GERMAN.LANG.TXT"), QString()},
      {"exact name", "1033,English.lang.txt\n1031,German.lang.txt\n", QStringLiteral("German.lang.txt"), 1031,
       QStringLiteral("German.lang.txt"), QStringLiteral("German")},
      {"further commas belong to the file name", "1031,German.lang.txt,old\n",
       QStringLiteral("German.lang.txt"), 1031, QString(), QString()},
      {"first line of a code decides", "1031,Missing.lang.txt\n1031,German.lang.txt\n",
       QStringLiteral("German.lang.txt"), 1031, QString(), QString()},
      {"a leading zero does not match", "01031,German.lang.txt\n", QStringLiteral("German.lang.txt"), 1031,
       QString(), QString()},
      {"line without comma skipped", "garbage\n1031,German.lang.txt", QStringLiteral("German.lang.txt"), 1031,
       QStringLiteral("German.lang.txt"), QStringLiteral("German")},
      {"UTF-16 table", utf16_table, QStringLiteral("German.lang.txt"), 1031,
       QStringLiteral("German.lang.txt"), QStringLiteral("German")},
      {"other language", "1031,German.lang.txt\n", QStringLiteral("German.lang.txt"), 1036, QString(),
       QString()},
      {"no table", QByteArray(), QStringLiteral("German.lang.txt"), 1031, QString(), QString()},
  };
  for (const Case& c : cases) {
    std::map<QString, QByteArray> files = {{c.file, german}};
    // A null array means that no table is written at all, which is not the same as a table without
    // lines.
    if (!c.table.isNull()) files[QStringLiteral("LanguageCodes.csv")] = c.table;
    LanguagesFixture fixture(files);
    // A name of nothing but blanks counts as no name, and that starts the automatic choice by the
    // id.
    fixture.Load(QStringLiteral(" \t"), c.id);
    // The listing does not depend on the table or on what was loaded, and the table itself never
    // appears in it.
    EXPECT_EQ(LanguageFiles(), QStringList{c.file}) << c.name;
    const QString expected_path =
        c.loaded.isEmpty() ? QString() : fixture.root.path() + QStringLiteral("/Languages/") + c.loaded;
    EXPECT_EQ(LanguageFilePath(), expected_path) << c.name;
    EXPECT_EQ(CurrentLanguage(), c.language) << c.name;
    EXPECT_EQ(Translate(QStringLiteral("Send")),
              c.loaded.isEmpty() ? QStringLiteral("Send") : QStringLiteral("Senden"))
        << c.name;
  }
}

TEST(ListLanguageFilesTest, MatchesLangTxtEndingsOfAnyCaseAndSkipsFolders) {
  LanguagesFixture fixture({{QStringLiteral("Germanlang.txt"), "{Send}Senden\n"},
                            {QStringLiteral("French.LANG.TXT"), "x"},
                            {QStringLiteral("notes.txt"), "x"},
                            {QStringLiteral("Turkish.lang.txt.bak"), "x"}});
  // A folder whose name has the right ending must not be taken for a language file.
  QDir(fixture.root.path() + QStringLiteral("/Languages")).mkdir(QStringLiteral("Folder.lang.txt"));
  fixture.Load(QStringLiteral("Germanlang.txt"));
  QStringList listed = LanguageFiles();
  // The test does not rely on the order in which the files are listed, so it sorts a copy before
  // comparing.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("French.LANG.TXT"), QStringLiteral("Germanlang.txt")}));
  // Without the dot before "lang" no language name can be taken from the file name, but the texts
  // load all the same.
  EXPECT_EQ(CurrentLanguage(), QString());
  EXPECT_EQ(Translate(QStringLiteral("Send")), QStringLiteral("Senden"));
  // The ending is removed repeatedly, not just once.
  EXPECT_EQ(LanguageNameOf(QStringLiteral("German.lang.txt.lang.txt")), QStringLiteral("German"));
}

// The trailing blank makes it a different file name, which does not exist. Only a name that is
// blank throughout means the automatic choice.
TEST(LoadLanguageTest, GivenNameIsNotTrimmed) {
  LanguagesFixture fixture({{QStringLiteral("German.lang.txt"), "{Send}Senden\n"}});
  fixture.Load(QStringLiteral("German.lang.txt "));
  EXPECT_TRUE(LanguageFilePath().isEmpty());
}

// Sets the locale variables for one scope and puts the old values back.
class LocaleEnvironment {
 public:
  // Covers all four variables and unsets those not given, so that the locale of the machine
  // running the tests cannot change a result.
  explicit LocaleEnvironment(std::map<std::string, std::string> values) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      // The old value is copied into a string at once, because the pointer from getenv may become
      // invalid when the variable is changed. A variable that was unset gets no entry.
      if (const char* old = std::getenv(name)) saved_[name] = old;
      auto it = values.find(name);
      if (it == values.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
  }
  ~LocaleEnvironment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      auto it = saved_.find(name);
      // No entry means that the variable was unset before; setting it to an empty text would not
      // be the same.
      if (it == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(UserLocaleTest, EnvironmentGivesLanguageIdAndLocaleName) {
  struct Case {
    std::map<std::string, std::string> env;
    unsigned id;
    const char* name;
  };
  // LC_ALL and LC_MESSAGES go before LANG for both results, while LANGUAGE affects only the id:
  // en_US with "tr:en" gives 1055 but stays "en-US". With POSIX as the locale even LANGUAGE is
  // ignored. No variables at all give "en-US", whereas an explicit C gives "xx". An unknown region
  // such as de_ZZ still gives the German id 1031, but no locale name.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, 1031, "de-DE"},
      {{}, 1033, "en-US"},
      {{{"LANG", "C"}}, 1033, "xx"},
      {{{"LANG", "C.UTF-8"}}, 1033, "xx"},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, 1033, "xx"},
      {{{"LANG", "pt_BR.UTF-8"}}, 1046, "pt-BR"},
      {{{"LANG", "es_ES@euro"}}, 3082, "es-ES"},
      {{{"LANG", "tr"}}, 1055, "tr-TR"},
      {{{"LANG", "de_BE.UTF-8"}}, 1031, "de-BE"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "fr_CA.UTF-8"}}, 3084, "fr-CA"},
      {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, 1028, "zh-TW"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "tr:en"}}, 1055, "en-US"},
      {{{"LANG", "1*x"}}, 1033, "xx"},
      {{{"LANG", "qq_ZZ.UTF-8"}}, 1033, "xx"},  // well formed, but no locale anyone knows
      {{{"LANG", "de_ZZ.UTF-8"}}, 1031, "xx"},
      {{{"LANG", "en_DE.UTF-8"}}, 1033, "en-DE"},
  };
  for (const Case& c : cases) {
    // Must live until both calls below are done; its destructor then restores the variables before
    // the next case starts.
    LocaleEnvironment env(c.env);
    const std::string label = c.env.count("LANG") ? c.env.at("LANG") : "(none)";
    EXPECT_EQ(UserDefaultUILanguage(), c.id) << label;
    EXPECT_EQ(UserLocaleName(), QString::fromLatin1(c.name)) << label;
  }
}

// The shipped code table and German file, chosen by a German user's environment.
TEST(ShippedLanguagesTest, GermanUserGetsGermanTexts) {
  LocaleEnvironment env(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
  // The empty name leaves the choice to the code table, so this runs the whole way from LANG over
  // the id 1031 to the German file.
  LoadLanguageFrom(QStringLiteral(TW_BIN_DIR), QString(), UserDefaultUILanguage());
  EXPECT_EQ(CurrentLanguage(), QStringLiteral("German"));
  EXPECT_EQ(Translate(QStringLiteral("Send")), QStringLiteral("Senden"));
  EXPECT_EQ(Translate(QStringLiteral("UPDATE AVAILABLE")), QString::fromUtf8("UPDATE VERF\xC3\x9C"
                                                                             "GBAR"));
  // The placeholder has to survive translation, or there would be no place to insert the name.
  EXPECT_TRUE(Translate(QStringLiteral("About %s")).contains(QStringLiteral("%s")));
}

// Every shipped language translates every key the dialogs use and names its translators.
TEST(ShippedLanguagesTest, EveryFileCoversEveryKey) {
  // This list is kept by hand: a text added to a dialog is checked in the language files only once
  // its key stands here too.
  const QStringList keys = {"INFO:Translated By",
                            "Language",
                            "User Interface Language:",
                            "Translated by:",
                            "OK",
                            "Cancel",
                            "Contribute to Translation",
                            "Yes",
                            "No",
                            "Confirmation",
                            "Restart Application?",
                            "feedback",
                            "We would really appreciate your feedback.",
                            "What did you like or dislike?",
                            "Include my e-mail:",
                            "Send",
                            "I like it!",
                            "I dislike it!",
                            "Failure",
                            "Invalid e-mail address!",
                            "Success",
                            "Your feedback is received.",
                            "Thank you!",
                            "Something went wrong. Your feedback could not be delivered.",
                            "Please try again later.",
                            "IMPORTANT",
                            "UPDATE AVAILABLE",
                            "Click to download",
                            "About %s",
                            "Info",
                            "Acknowledgements...",
                            "How to uninstall...",
                            "License...",
                            "License",
                            "File not found!"};
  const QDir folder(QStringLiteral(TW_SOURCE_DIR "/resources/Languages"));
  const QStringList files = folder.entryList({QStringLiteral("*.lang.txt")}, QDir::Files);
  // These names also guard against a wrong or empty folder, for which the loop below would have
  // nothing to check and would pass.
  for (const char* wanted : {"German", "French", "Turkish", "Spanish"}) {
    EXPECT_TRUE(files.contains(QString::fromLatin1(wanted) + QStringLiteral(".lang.txt"))) << wanted;
  }
  for (const QString& file : files) {
    const QStringList lines = ReadLanguageLines(folder.filePath(file));
    for (const QString& key : keys) {
      // Present and not empty: the lookup would otherwise fall back to English.
      const QString prefix = u'{' + key + u'}';
      const bool present = std::any_of(lines.begin(), lines.end(), [&prefix](const QString& line) {
        // The prefix includes the closing brace, so "{License}" does not match the line of
        // "{License...}". The line must also be longer than the prefix: "{OK}" alone is an empty
        // translation and does not count.
        return line.startsWith(prefix) && line.size() > prefix.size();
      });
      EXPECT_TRUE(present) << file.toStdString() << ": " << key.toStdString();
      const QString text = TranslateFrom(key, lines);
      // The placeholder must be in both texts or in neither. "About %s" needs it in its
      // translation, and "Send" must not gain one.
      EXPECT_EQ(key.contains(QStringLiteral("%s")), text.contains(QStringLiteral("%s")))
          << file.toStdString();
    }
  }
}

}  // namespace
}  // namespace tw::i18n
