// The Help menu's windows and the language choice at start-up.
#include "dialogs/about_box.h"
#include "dialogs/feedback_form.h"
#include "i18n/language_choice.h"
#include "i18n/language_dialog.h"
#include "i18n/qt_translations.h"
#include "shell/main_window.h"

namespace tw::shell {

void TAppForm::LoadUserLanguage() {
  i18n::LoadChosenLanguage();
  i18n::LoadQtTranslations();
}

// Each window is made for one showing; the feedback form and the about box delete themselves on
// closing, the language dialog goes with this scope.
void TAppForm::Language1Click() {
  i18n::TTranslateForm dialog(this);
  dialog.exec();
}

void TAppForm::SendFeedback1Click() { (new dialogs::TFeedbackForm(this))->exec(); }

void TAppForm::About1Click() { (new dialogs::TAboutBox(this))->exec(); }

}  // namespace tw::shell
