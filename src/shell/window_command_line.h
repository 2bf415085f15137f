// The window program's command line: --help, --version, and files to put in the list, as a file
// manager's "Open with" passes them.
#pragma once

#include <QString>
#include <QStringList>

namespace tw::shell {

// The files and folders named on `arguments` (the program's name first), made absolute against the
// current folder. Prints the help or the version and ends the process on --help or --version, and
// says what is wrong and ends it with status 1 on an unknown option, as every desktop program does.
QStringList FilesFromCommandLine(const QStringList& arguments);

}  // namespace tw::shell
