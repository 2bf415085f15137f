// The Help menu's windows and the language choice: stand-ins until those windows land.
#include "i18n/translation.h"
#include "shell/main_window.h"

namespace tw::shell {

void TAppForm::LoadUserLanguage() { i18n::LoadLanguage(QString()); }

void TAppForm::Language1Click() {}

void TAppForm::SendFeedback1Click() {}

void TAppForm::About1Click() {}

}  // namespace tw::shell
