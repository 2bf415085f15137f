// What a finished combine left out, told in the status bar: a count, and a button that lists them.
#pragma once

#include <QStringList>

class QStatusBar;

namespace tw::shell {

// "Combined, with 3 warnings": for the status panel.
QString WarningsSummary(qsizetype count);

// Puts a "Details..." button into `bar` that opens a read-only list of `warnings`; replaces the button
// of an earlier run. An empty list only takes that button away.
void ShowCombineWarnings(QStatusBar* bar, const QStringList& warnings);

}  // namespace tw::shell
