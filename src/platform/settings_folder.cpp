#include "platform/settings_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>

#include "platform/data_folder.h"

namespace tw::platform {

bool IsFolderWritable(const std::string& folder) {
  std::string probe = folder;
  if (probe.empty() || probe.back() != '/') probe += '/';
  probe += "chk.tmp";
  // O_EXCL: an existing chk.tmp, even someone else's, makes the folder count as not writable. One
  // that another copy of the program is probing with at this moment is gone a moment later: asked
  // again once, two copies started together both find the folder as it is.
  int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  ::unlink(probe.c_str());
  ::close(fd);
  return true;
}

bool IsSystemLocation(const std::string& folder, uid_t uid) {
  const std::string path = std::filesystem::path(folder).lexically_normal().string();
  for (const char* root : {"/usr", "/opt"}) {
    const std::string r = root;
    if (path.compare(0, r.size(), r) == 0 && (path.size() == r.size() || path[r.size()] == '/')) return true;
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) != 0 || st.st_uid != uid;
}

bool IsInstalledLayout(const std::string& exe_folder) {
  const std::string folder = DataFolderHolding(exe_folder, "license.txt");
  std::error_code ignored;
  return std::filesystem::path(folder) != std::filesystem::path(exe_folder) / "" &&
         std::filesystem::exists(std::filesystem::path(folder) / "license.txt", ignored);
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg).lexically_normal().string();
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  } else {
    // No home at all (a system account): settings then last only as long as the temporary folder.
    return std::filesystem::temp_directory_path().string();
  }
  std::string folder = (std::filesystem::path(home) / ".config").lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ChooseSettingsFolder(const std::string& exe_folder, const std::string& company,
                                 const std::string& product) {
  std::string folder = exe_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const bool installed = IsSystemLocation(folder, ::geteuid()) || IsInstalledLayout(folder);
  if (!installed && IsFolderWritable(folder)) return folder == "/" ? folder : folder + '/';
  std::string base = UserConfigFolder();
  // A new user may not have the configuration folder yet.
  ::mkdir(base.c_str(), 0700);
  std::string maker = base + '/' + company;
  ::mkdir(maker.c_str(), 0755);
  std::string settings = maker + '/' + product;
  ::mkdir(settings.c_str(), 0755);
  return settings + '/';
}

std::unique_ptr<IniFile> OpenSettingsFile(const std::string& folder) {
  std::string path = folder + "settings.ini";
  try {
    return std::make_unique<IniFile>(path);
  } catch (const IniError&) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::make_unique<IniFile>(path);
  }
}

}  // namespace tw::platform
