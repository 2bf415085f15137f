// Shows a popup menu under the button that opened it, and keeps a click on that button from opening
// the menu again while the same click is closing it.
#pragma once

#include <cstdint>

class QMenu;
class QWidget;

namespace tw::dialogs {

// The last popup: which button and menu, and the tick count (ms) when its menu closed.
struct PopupMemory {
  const QWidget* button = nullptr;
  const QMenu* menu = nullptr;
  std::uint32_t closedAt = 0;

  // True (and the memory forgotten) when this button and menu closed fewer than 100 ms before `now`;
  // the difference is unsigned, so a tick count that wrapped round still measures right.
  bool SwallowClick(const QWidget* button, const QMenu* menu, std::uint32_t now);
  void Remember(const QWidget* button, const QMenu* menu, std::uint32_t now);
};

// Milliseconds from an arbitrary start, wrapping at 2^32 like the system tick count.
std::uint32_t TickCountMs();

// Shows `menu` with its top-left corner at the button's bottom-left corner and blocks until it closes.
// Returns false when the click was swallowed by the 100 ms rule.
bool PopupBelowButton(QWidget* button, QMenu* menu, PopupMemory& memory);

}  // namespace tw::dialogs
