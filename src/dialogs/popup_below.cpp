#include "dialogs/popup_below.h"

#include <QMenu>
#include <QWidget>
#include <chrono>

namespace tw::dialogs {

bool PopupMemory::SwallowClick(const QWidget* clicked, const QMenu* shown, std::uint32_t now) {
  if (clicked != button || shown != menu || static_cast<std::uint32_t>(now - closedAt) >= 100) return false;
  button = nullptr;
  menu = nullptr;
  return true;
}

void PopupMemory::Remember(const QWidget* clicked, const QMenu* shown, std::uint32_t now) {
  button = clicked;
  menu = shown;
  closedAt = now;
}

std::uint32_t TickCountMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool PopupBelowButton(QWidget* button, QMenu* menu, PopupMemory& memory) {
  if (memory.SwallowClick(button, menu, TickCountMs())) return false;
  menu->exec(button->mapToGlobal(QPoint(0, button->height())));
  memory.Remember(button, menu, TickCountMs());
  return true;
}

}  // namespace tw::dialogs
