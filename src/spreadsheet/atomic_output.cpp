#include "spreadsheet/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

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

// The regular file that the rename will replace, held open so that it outlives the rename; -1 when
// there is none.
int openReplaced(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Closes the replaced file on a thread of its own: the last close drops its pages and frees its
// blocks, which for a large file takes a while that no one needs to wait for.
void letGo(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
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
    const int replaced = openReplaced(path);
    if (std::rename(pattern.c_str(), path.c_str()) != 0) {
      const int err = errno;
      if (replaced >= 0) ::close(replaced);
      throw Error(failure(path, "cannot replace the file", err));
    }
    if (replaced >= 0) letGo(replaced);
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
