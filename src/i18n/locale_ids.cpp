#include "i18n/locale_ids.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <cstdlib>

namespace tw::i18n {
namespace {

// The first entry of each language is the region used when the environment names the language alone.
constexpr std::array kLocales = {
    LocaleId{"en-US", 1033},  LocaleId{"en-GB", 2057},  LocaleId{"en-AU", 3081},  LocaleId{"en-CA", 4105},
    LocaleId{"en-NZ", 5129},  LocaleId{"en-IE", 6153},  LocaleId{"en-ZA", 7177},  LocaleId{"en-IN", 16393},
    LocaleId{"de-DE", 1031},  LocaleId{"de-CH", 2055},  LocaleId{"de-AT", 3079},  LocaleId{"de-LU", 4103},
    LocaleId{"de-LI", 5127},  LocaleId{"fr-FR", 1036},  LocaleId{"fr-BE", 2060},  LocaleId{"fr-CA", 3084},
    LocaleId{"fr-CH", 4108},  LocaleId{"fr-LU", 5132},  LocaleId{"tr-TR", 1055},  LocaleId{"sq-AL", 1052},
    LocaleId{"ar-SA", 1025},  LocaleId{"ar-IQ", 2049},  LocaleId{"ar-EG", 3073},  LocaleId{"ar-LY", 4097},
    LocaleId{"ar-DZ", 5121},  LocaleId{"ar-MA", 6145},  LocaleId{"ar-TN", 7169},  LocaleId{"ar-OM", 8193},
    LocaleId{"ar-YE", 9217},  LocaleId{"ar-SY", 10241}, LocaleId{"ar-JO", 11265}, LocaleId{"ar-LB", 12289},
    LocaleId{"ar-KW", 13313}, LocaleId{"ar-AE", 14337}, LocaleId{"ar-BH", 15361}, LocaleId{"ar-QA", 16385},
    LocaleId{"bg-BG", 1026},  LocaleId{"zh-CN", 2052},  LocaleId{"zh-SG", 4100},  LocaleId{"zh-TW", 1028},
    LocaleId{"zh-HK", 3076},  LocaleId{"zh-MO", 5124},  LocaleId{"cs-CZ", 1029},  LocaleId{"nl-NL", 1043},
    LocaleId{"nl-BE", 2067},  LocaleId{"fi-FI", 1035},  LocaleId{"el-GR", 1032},  LocaleId{"he-IL", 1037},
    LocaleId{"hu-HU", 1038},  LocaleId{"it-IT", 1040},  LocaleId{"it-CH", 2064},  LocaleId{"ja-JP", 1041},
    LocaleId{"ko-KR", 1042},  LocaleId{"fa-IR", 1065},  LocaleId{"pl-PL", 1045},  LocaleId{"pt-BR", 1046},
    LocaleId{"pt-PT", 2070},  LocaleId{"ru-RU", 1049},  LocaleId{"sl-SI", 1060},  LocaleId{"es-ES", 3082},
    LocaleId{"es-MX", 2058},  LocaleId{"es-GT", 4106},  LocaleId{"es-CR", 5130},  LocaleId{"es-PA", 6154},
    LocaleId{"es-DO", 7178},  LocaleId{"es-VE", 8202},  LocaleId{"es-CO", 9226},  LocaleId{"es-PE", 10250},
    LocaleId{"es-AR", 11274}, LocaleId{"es-EC", 12298}, LocaleId{"es-CL", 13322}, LocaleId{"es-UY", 14346},
    LocaleId{"es-PY", 15370}, LocaleId{"es-BO", 16394}, LocaleId{"es-US", 21514}, LocaleId{"sv-SE", 1053},
    LocaleId{"sv-FI", 2077},  LocaleId{"uk-UA", 1058},  LocaleId{"vi-VN", 1066},  LocaleId{"da-DK", 1030},
    LocaleId{"nb-NO", 1044},  LocaleId{"nn-NO", 2068},  LocaleId{"ro-RO", 1048},  LocaleId{"hr-HR", 1050},
    LocaleId{"sk-SK", 1051},  LocaleId{"et-EE", 1061},  LocaleId{"lv-LV", 1062},  LocaleId{"lt-LT", 1063},
    LocaleId{"ca-ES", 1027},  LocaleId{"id-ID", 1057},  LocaleId{"th-TH", 1054},  LocaleId{"hi-IN", 1081},
    LocaleId{"ms-MY", 1086},  LocaleId{"sr-RS", 9242},  LocaleId{"is-IS", 1039},  LocaleId{"ka-GE", 1079},
};

}  // namespace

const LocaleId* FindLocale(const QString& posix_locale) {
  // "language[_territory][.codeset][@modifier]"
  QString value = posix_locale;
  const qsizetype cut = value.indexOf(QRegularExpression(QStringLiteral("[.@]")));
  if (cut >= 0) value.truncate(cut);
  const QStringList parts = value.split(u'_');
  const QString language = parts.value(0).toLower();
  if (language.isEmpty() || language == u"c" || language == u"posix") return nullptr;
  const QString wanted = parts.size() > 1 ? language + u'-' + parts.value(1).toUpper() : QString();
  const LocaleId* first_of_language = nullptr;
  for (const LocaleId& locale : kLocales) {
    const QString name = QString::fromLatin1(locale.name);
    if (name == wanted) return &locale;
    if (!first_of_language && name.section(u'-', 0, 0) == language) first_of_language = &locale;
  }
  return first_of_language;
}

const LocaleId* FindLocaleById(unsigned id) {
  for (const LocaleId& locale : kLocales) {
    if (locale.id == id) return &locale;
  }
  return nullptr;
}

QString LocaleFromEnvironment(bool include_language_list) {
  QString locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = QString::fromLocal8Bit(qgetenv(variable));
    if (!locale.isEmpty()) break;
  }
  // As gettext does, the LANGUAGE list counts only when the locale itself is not the C locale.
  if (include_language_list && !locale.isEmpty() && !IsCLocale(locale)) {
    const QString first = QString::fromLocal8Bit(qgetenv("LANGUAGE")).section(u':', 0, 0);
    if (!first.isEmpty()) return first;
  }
  return locale;
}

bool IsCLocale(const QString& posix_locale) {
  const QString language = posix_locale.section(u'.', 0, 0).section(u'@', 0, 0);
  return language == u"C" || language == u"POSIX";
}

}  // namespace tw::i18n
