#include "dialogs/feedback_text.h"

namespace tw::dialogs {

QString ChoiceLabel(const QString& english, const QString& shown) {
  return shown == english ? english : english + QStringLiteral(" (") + shown + u')';
}

QString FeedbackText(const QString& choiceLabel, const QString& message) {
  return choiceLabel.isEmpty() ? message : choiceLabel + u'\r' + message;
}

QStringList FeedbackFields(const QString& appName, const QString& appVersion, const QString& feedback,
                           const QString& email) {
  QStringList fields{QStringLiteral("cmd=feedback"), QStringLiteral("appname=") + appName,
                     QStringLiteral("version=") + appVersion, QStringLiteral("feedback=") + feedback};
  if (!email.isEmpty()) fields.append(QStringLiteral("email=") + email);
  return fields;
}

bool IsDeliveredAnswer(const QString& answer) {
  // Line breaks of any kind become CR LF first, so "OK" followed by a second line never passes.
  QString normalised;
  qsizetype start = 0;
  for (qsizetype i = 0; i < answer.size(); ++i) {
    const QChar c = answer[i];
    if (c != u'\r' && c != u'\n') continue;
    normalised += answer.mid(start, i - start) + QStringLiteral("\r\n");
    if (c == u'\r' && i + 1 < answer.size() && answer[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < answer.size()) normalised += answer.mid(start) + QStringLiteral("\r\n");
  return TrimControl(normalised) == QStringLiteral("OK");
}

}  // namespace tw::dialogs
