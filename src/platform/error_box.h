// The one place where a failure that escapes an event handler reaches the user: an error box with the
// message, the application's title, the error icon and OK. The program then goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace tw::platform {

inline constexpr const char* kApplicationTitle = "Tallyweave";

// `message` with a full stop added when its last character's code is above that of the full stop.
QString ErrorBoxText(const QString& message);

// Shows the box modally. Tests replace the box by `SetErrorBoxHandler`.
void ShowErrorBox(const QString& message);
void ShowErrorBox(const std::exception& e);
using ErrorBoxHandler = std::function<void(const QString& title, const QString& text)>;
void SetErrorBoxHandler(ErrorBoxHandler handler);  // empty: the real box again

// Catches what escapes any event handler and shows it with ShowErrorBox.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tw::platform
