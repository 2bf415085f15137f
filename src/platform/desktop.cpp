#include "platform/desktop.h"

#include <QApplication>
#include <QDesktopServices>

namespace tw::platform {
namespace {
std::function<void()>& BeepHandler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

void OpenUrl(const QUrl& url) {
  (void)QDesktopServices::openUrl(url);
}

void Beep() {
  if (BeepHandler()) {
    BeepHandler()();
    return;
  }
  QApplication::beep();
}

void SetBeepHandler(std::function<void()> handler) {
  BeepHandler() = std::move(handler);
}

}  // namespace tw::platform
