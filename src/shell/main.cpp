#include "platform/error_box.h"
#include "platform/named_mutex.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
  // Other programs see that we run; a second copy starts like the first.
  tw::platform::CreateNamedMutex("KELMORA_Tallyweave");
  tw::platform::Application app(argc, argv);
  app.setApplicationName(tw::platform::kApplicationTitle);
  tw::shell::TAppForm form;
  form.show();
  return app.exec();
}
