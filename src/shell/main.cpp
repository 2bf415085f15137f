#include <QIcon>

#include "platform/error_box.h"
#include "platform/named_mutex.h"
#include "shell/main_window.h"
#include "shell/window_command_line.h"

int main(int argc, char** argv) {
  // Other programs see that we run; a second copy starts like the first.
  tw::platform::CreateNamedMutex("KELMORA_Tallyweave");
  tw::platform::Application app(argc, argv);
  app.setApplicationName(tw::platform::kApplicationTitle);
  app.setApplicationVersion(QStringLiteral(TW_VERSION));
  // The desktop (a Wayland compositor above all) matches our windows to the menu entry and its icon by
  // this name.
  app.setDesktopFileName(QString::fromLatin1(tw::shell::kDesktopFileName));
  app.setWindowIcon(QIcon(QStringLiteral(":/images/tallyweave.svg")));
  const QStringList files = tw::shell::FilesFromCommandLine(app.arguments());
  tw::shell::TAppForm form;
  form.DropFiles(files);
  form.show();
  return app.exec();
}
