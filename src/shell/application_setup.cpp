#include "shell/application_setup.h"

#include <QApplication>
#include <QIcon>

#include "platform/error_box.h"

namespace tw::shell {

void SetUpApplication(QApplication& app) {
  app.setApplicationName(platform::kApplicationTitle);
  app.setApplicationVersion(QStringLiteral(TW_VERSION));
  app.setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  // The compiled-in picture, the same as the installed one: a copy that is not installed shows it too.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tallyweave.svg")));
}

}  // namespace tw::shell
