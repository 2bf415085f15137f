// The Help menu's windows and the language choice: stand-ins until those windows land.
#include "shell/main_window.h"

namespace tw::shell {

void TAppForm::LoadUserLanguage() {}

void TAppForm::Language1Click() {}

void TAppForm::SendFeedback1Click() {}

void TAppForm::About1Click() {}

}  // namespace tw::shell
