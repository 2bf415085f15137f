// The plausibility check for the optional reply address of the feedback form.
#pragma once

#include <QString>

namespace tw::dialogs {

// True when the text matches the address pattern. Only ASCII letters pass; note that "$" also matches
// before one final newline, so callers trim the address first (the feedback form does).
bool IsValidEmail(const QString& text);

}  // namespace tw::dialogs
