// Who we are and where our settings live: set once by the main window's creation, read-only afterwards
// (also from the update check's thread, without a lock, because nothing writes them after start).
#pragma once

#include <QString>
#include <memory>

#include "platform/ini_file.h"

namespace tw::platform {

extern QString AppCompanyName;  // the version record's CompanyName
extern QString AppProductName;  // the version record's ProductName
extern QString AppName;         // AppCompanyName + " - " + AppProductName
extern QString AppVersion;      // "major.minor" of the executable's file version

extern QString SettingsFolder;                 // always ends with '/'
extern std::unique_ptr<IniFile> SettingsFile;  // SettingsFolder + "settings.ini", in memory

}  // namespace tw::platform
