// What the feedback form sends and how it reads the answer, apart from the window.
#pragma once

#include <QString>
#include <QStringList>

#include "i18n/translation.h"

namespace tw::dialogs {

using i18n::TrimControl;

// The English caption, followed by " (", the shown caption and ")" when a translation is shown.
QString ChoiceLabel(const QString& english, const QString& shown);

// The choice label and one CR when a choice is made (empty label: none), then the message.
QString FeedbackText(const QString& choiceLabel, const QString& message);

// "cmd=feedback", "appname=", "version=", "feedback=" and, only for a non-empty address, "email=".
QStringList FeedbackFields(const QString& appName, const QString& appVersion, const QString& feedback,
                           const QString& email);

// The service's word for a delivered feedback: "OK" exactly, blanks and line breaks around it allowed.
bool IsDeliveredAnswer(const QString& answer);

}  // namespace tw::dialogs
