#include "spreadsheet/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "spreadsheet/model.h"

namespace tw::sheet {

namespace {

std::string failure(const std::string& path, const std::string& what, int err) {
  return "Cannot save \"" + path + "\": " + what + " (" + std::strerror(err) + ")";
}

// The mode a new file gets from the user's umask, or the mode of the file being replaced.
mode_t outputMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void writeAtomically(const std::string& path, const std::function<void(const std::string& tempPath)>& write) {
  namespace fs = std::filesystem;
  fs::path target(path);
  if (target.filename().empty()) throw Error("Cannot save \"" + path + "\": the name is not a file name");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Error("Cannot save \"" + path + "\": a folder of that name exists");

  fs::path dir = target.parent_path();
  std::string pattern = (dir.empty() ? fs::path(".") : dir) / ("." + target.filename().string() + ".tw-XXXXXX");
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw Error(failure(path, "cannot create a file in its folder", errno));
  ::fchmod(fd, outputMode(path));
  ::close(fd);

  try {
    write(pattern);
    // Make the content durable before the name points at it, so a crash cannot leave an empty file.
    int rfd = ::open(pattern.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd >= 0) {
      ::fsync(rfd);
      ::close(rfd);
    }
    if (std::rename(pattern.c_str(), path.c_str()) != 0) throw Error(failure(path, "cannot replace the file", errno));
  } catch (const Error& e) {
    ::unlink(pattern.c_str());
    // Writers name the file they were given; the user knows the output only by its own name.
    std::string message = e.what();
    for (size_t at = message.find(pattern); at != std::string::npos; at = message.find(pattern, at + path.size()))
      message.replace(at, pattern.size(), path);
    throw Error(message);
  } catch (...) {
    ::unlink(pattern.c_str());
    throw;
  }
}

}  // namespace tw::sheet
