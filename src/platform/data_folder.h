// Where the program's own data files (language files, licence) are: beside the executable in a build
// tree or an unpacked folder, in ../share/tallyweave once installed in the usual layout.
#pragma once

#include <QString>

#include <string>

namespace tw::platform {

// The folder, ending with '/', that holds the data file or folder `name`: `exe_folder` when `name` is
// there, else `exe_folder`/../share/tallyweave/ (also when it is in neither, so that a message names
// the installed place).
std::string DataFolderHolding(const std::string& exe_folder, const std::string& name);

// The same for the running executable.
QString DataFolderHolding(const QString& name);

}  // namespace tw::platform
