#include "platform/app_identity.h"

namespace tw::platform {

QString AppCompanyName;
QString AppProductName;
QString AppName;
QString AppVersion;

QString SettingsFolder;
std::unique_ptr<IniFile> SettingsFile;

}  // namespace tw::platform
