// Where the program keeps its settings: beside the executable when the user may create files there,
// otherwise in a folder of the maker and the product under the user's configuration folder.
#pragma once

#include <memory>
#include <string>

#include "platform/ini_file.h"

namespace tw::platform {

// True when a new file can be created in `folder` (with or without a trailing '/'). Probes with
// "chk.tmp", created only if no file of that name exists, and removed at once.
bool IsFolderWritable(const std::string& folder);

// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config; no trailing '/'.
std::string UserConfigFolder();

// `exe_folder` + '/' when writable; otherwise UserConfigFolder()/company/product/, whose folders are
// created here (a failure to create them is ignored). Always ends with '/'.
std::string ChooseSettingsFolder(const std::string& exe_folder, const std::string& company,
                                 const std::string& product);

// "settings.ini" of `folder` (which ends with '/') as an in-memory ini file. One that cannot be loaded
// is deleted and the object starts empty; if that fails too, the error is thrown.
std::unique_ptr<IniFile> OpenSettingsFile(const std::string& folder);

}  // namespace tw::platform
