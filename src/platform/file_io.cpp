#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tw::platform {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void Fail(int err, const std::filesystem::path& path, const char* what) {
  throw std::system_error(err, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

int ReadWholeFile(const std::filesystem::path& path, std::string& out) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return errno;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;  // a pipe or device could block or never end
  out.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

void WriteFileAtomically(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd f{::mkstemp(tmpl.data())};
  if (f.fd < 0) Fail(errno, path, "Cannot write");
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(f.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::unlink(tmpl.c_str());
      Fail(err, path, "Cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fchmod(f.fd, 0644) != 0 || ::fsync(f.fd) != 0 || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    Fail(err, path, "Cannot write");
  }
  // The rename itself must reach the disk too.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace tw::platform
