#include "spreadsheet/io/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "spreadsheet/io/pending_outputs.h"
#include "spreadsheet/model/model.h"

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

// Closes the replaced file, without waiting for what its last close does.
void letGo(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

// Where a save of `path` goes: through symbolic links to the file they name, as editors save, so that
// a link stays a link.
std::string saveTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) throw Error(failure(path, "cannot read the link", errno));
    link.resize(size_t(n));
    at = link.starts_with('/') ? link : (std::filesystem::path(at).parent_path() / link).string();
  }
  throw Error("Cannot save \"" + path + "\": its symbolic links go round in a loop");
}

}  // namespace

void WriteBehind::wrote(int fd, uint64_t size) {
  // Large steps: each sync flushes the disk's cache, and a flush has a cost of its own.
  constexpr uint64_t kStep = uint64_t(16) << 20;
  if (size < asked_ + kStep) return;
  asked_ = size;
  if (!thread_.joinable()) {
    fd_ = fd;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the sync before the rename does it all
    }
  }
  std::lock_guard lock(mutex_);
  pending_ = true;
  wake_.notify_one();
}

int WriteBehind::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    thread_.join();
  }
  return error_;
}

void WriteBehind::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;  // a request made just before the stop is still carried out
    pending_ = false;
    lock.unlock();
    // A failure is kept for the writer: the final sync, on a descriptor opened later, might not see it.
    const int failed = ::fdatasync(fd_) != 0 && errno != EINVAL ? errno : 0;
    lock.lock();
    if (failed && !error_) error_ = failed;
  }
}

void writeAtomically(const std::string& path, const std::function<void(const std::string& tempPath)>& write) {
  namespace fs = std::filesystem;
  if (fs::path(path).filename().empty()) throw Error("Cannot save \"" + path + "\": the name is not a file name");
  const std::string file = saveTarget(path);
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Error("Cannot save \"" + path + "\": a folder of that name exists");

  const fs::path target(file);
  const std::string dir = target.parent_path().string();
  removeStalePendingOutputs(dir);
  std::string pattern = pendingOutputPattern(dir, target.filename().string());
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw Error(failure(path, "cannot create a file in its folder", errno));
  const PendingOutput pending(pattern);
  ::fchmod(fd, outputMode(file));
  ::close(fd);

  try {
    write(pattern);
    // Make the content durable before the name points at it, so a crash cannot leave an empty file.
    // Opened for writing: the writer could write it, so this can too, whatever its mode lets others do.
    const int wfd = ::open(pattern.c_str(), O_WRONLY | O_CLOEXEC);
    if (wfd < 0) throw Error(failure(path, "cannot open the new file to write it to disk", errno));
    const int synced = ::fsync(wfd);
    const int syncError = errno;
    ::close(wfd);
    // A file system that cannot sync says so with EINVAL; that is not a failure of this save.
    if (synced != 0 && syncError != EINVAL) throw Error(failure(path, "cannot write the new file to disk", syncError));
    const int replaced = openReplaced(file);
    if (std::rename(pattern.c_str(), file.c_str()) != 0) {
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
