// Where the program keeps its settings: beside the executable when the program is not installed and the
// user may create files there (a portable copy), otherwise in a folder of the maker and the product under the user's configuration folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/ini_file.h"

namespace tw::platform {

// True when a new file can be created in `folder` (with or without a trailing '/'). Probes with
// "chk.tmp", created only if no file of that name exists, and removed at once.
bool IsFolderWritable(const std::string& folder);

// True for a folder of an installed program: under /usr (which holds /usr/local) or /opt, or not owned
// by the user `uid`. Such a folder never holds settings, even where its owner may write to it.
bool IsSystemLocation(const std::string& folder, uid_t uid);

// True for a program installed in the usual layout anywhere (~/.local/bin among them): its licence is
// not beside it but in ../share/tallyweave, where the installation put it.
bool IsInstalledLayout(const std::string& exe_folder);

// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config; no trailing '/'.
std::string UserConfigFolder();

// `exe_folder` + '/' when it is neither a system location nor an installed layout, and writable; otherwise UserConfigFolder()/company/product/, whose folders are
// created here (a failure to create them is ignored). Always ends with '/'.
std::string ChooseSettingsFolder(const std::string& exe_folder, const std::string& company,
                                 const std::string& product);

// "settings.ini" of `folder` (which ends with '/') as an in-memory ini file. One that cannot be loaded
// is deleted and the object starts empty; if that fails too, the error is thrown.
std::unique_ptr<IniFile> OpenSettingsFile(const std::string& folder);

}  // namespace tw::platform
