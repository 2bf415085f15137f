// The update check's timer and menu item: stand-ins until the update check lands.
#include "shell/main_window.h"

namespace tw::shell {

void TAppForm::TimerCheckerTimer() {}

void TAppForm::UpdateNotifications1Click() {}

}  // namespace tw::shell
