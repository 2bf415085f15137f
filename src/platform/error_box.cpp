#include "platform/error_box.h"

#include <QMessageBox>

namespace tw::platform {
namespace {
ErrorBoxHandler& Handler() {
  static ErrorBoxHandler handler;
  return handler;
}
}  // namespace

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
  return message;
}

void ShowErrorBox(const QString& message) {
  const QString title = QString::fromLatin1(kApplicationTitle);
  QString text = ErrorBoxText(message);
  if (Handler()) {
    Handler()(title, text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
  box.exec();
}

void ShowErrorBox(const std::exception& e) {
  ShowErrorBox(QString::fromUtf8(e.what()));
}

void SetErrorBoxHandler(ErrorBoxHandler handler) {
  Handler() = std::move(handler);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowErrorBox(e);
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unknown error"));
  }
  return true;
}

}  // namespace tw::platform
