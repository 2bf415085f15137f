#include "platform/error_box.h"
#include "platform/named_mutex.h"
#include "shell/application_setup.h"
#include "shell/main_window.h"
#include "shell/window_command_line.h"

int main(int argc, char** argv) {
  // Other programs see that we run; a second copy starts like the first.
  tw::platform::CreateNamedMutex("KELMORA_Tallyweave");
  tw::platform::Application app(argc, argv);
  tw::shell::SetUpApplication(app);
  const QStringList files = tw::shell::FilesFromCommandLine(app.arguments());
  tw::shell::TAppForm form;
  form.DropFiles(files);
  form.show();
  return app.exec();
}
