// The desktop's "open" verb and default beep.
#pragma once

#include <QUrl>
#include <functional>

namespace tw::platform {

// Opens `url` in the user's browser; a failure is ignored.
void OpenUrl(const QUrl& url);

// The system's default beep, the acknowledgement of a finished or refused action.
void Beep();
// Tests count beeps through this; empty: the real beep again.
void SetBeepHandler(std::function<void()> handler);

}  // namespace tw::platform
