// "Combine": stands in until the combine operation lands.
#include <QTableWidget>

#include "platform/desktop.h"
#include "shell/main_window.h"

namespace tw::shell {

void TAppForm::Button1Click() {
  if (ListView1->rowCount() == 0) platform::Beep();
}

}  // namespace tw::shell
