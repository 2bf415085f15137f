// tw_window_shot WINDOW [LANGUAGE]: the program's main window, set up to show one of its windows for a
// screenshot (scripts/screenshot.sh), with the shipped language file LANGUAGE ("German") loaded.
// WINDOW: "long-path" (a list holding a long path), "about", "about-hidden" (its picture slid into
// view), "language" (the language dialog, which the program's menu keeps hidden).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "dialogs/about_box.h"
#include "i18n/language_dialog.h"
#include "i18n/translation.h"
#include "platform/error_box.h"
#include "shell/main_window.h"

namespace {

// A few files, one of them deep down a long path, as a user's list may hold them.
void FillWithLongPath(tw::shell::TAppForm& form, const QTemporaryDir& dir) {
  const QString deep = dir.path() + "/Customers/Quarterly reports of the northern region offices/2026/"
                                    "second half/revised after the audit/final versions";
  QDir().mkpath(deep);
  std::vector<std::string> paths;
  for (const QString& name : {deep + "/March totals for every office.xlsx", dir.path() + "/january.csv",
                              dir.path() + "/february.xls"}) {
    QFile file(name);
    if (file.open(QIODevice::WriteOnly)) file.write("x\n");
    paths.push_back(QFile::encodeName(name).toStdString());
  }
  form.DropPaths(paths);
  form.resize(640, 360);
}

}  // namespace

int main(int argc, char** argv) {
  tw::platform::Application app(argc, argv);
  app.setApplicationName(tw::platform::kApplicationTitle);
  const QString window = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  tw::shell::TAppForm form;
  form.TimerChecker->stop();  // no update check for a picture
  if (argc > 2) tw::i18n::LoadLanguage(QString::fromLocal8Bit(argv[2]) + ".lang.txt");
  QTemporaryDir dir;
  if (window == "long-path") {
    FillWithLongPath(form, dir);
  } else if (window == "about" || window == "about-hidden") {
    QTimer::singleShot(300, &form, [&form, window] {
      auto* box = new tw::dialogs::TAboutBox(&form);
      if (window == "about-hidden") QTimer::singleShot(500, box, [box] { box->Image1DblClick(); });
      box->exec();
    });
  } else if (window == "language") {
    QTimer::singleShot(300, &form, [&form] { form.Language1Click(); });
  } else {
    std::fprintf(stderr, "usage: tw_window_shot long-path|about|about-hidden|language [LANGUAGE]\n");
    return 2;
  }
  form.show();
  return app.exec();
}
