#include "spreadsheet/direct_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "spreadsheet/model.h"

namespace tw::sheet {

DirectFile::DirectFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DIRECT, 0666);
  if (fd_ < 0 && errno == EINVAL) {  // the file system has no direct writes
    direct_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) fail(errno);
}

DirectFile::~DirectFile() {
  (void)behind_.finish();  // before the file it syncs is closed
  if (fd_ >= 0) ::close(fd_);
}

void DirectFile::write(std::string_view text) {
  while (!text.empty()) {
    // Aligned to a huge page, and so to any block size a direct write asks for.
    if (!buffer_) buffer_ = allocateBigBlockOf<char>(kChunk, true);
    const size_t n = std::min(text.size(), kChunk - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
    if (used_ == kChunk) flush();
  }
}

void DirectFile::close() {
  // The last piece is not a whole number of disk blocks.
  if (used_) {
    if (direct_) writeOrdinarily();
    flush();
  }
  if (const int err = behind_.finish()) fail(err);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
}

void DirectFile::writeOrdinarily() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) fail(errno);
  direct_ = false;
}

void DirectFile::flush() {
  const char* p = buffer_.get();
  size_t left = used_;
  while (left) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Direct writes refused after all (some file systems only say so here), or a short write
      // that left the file at an offset they cannot take: the rest goes the ordinary way.
      if (errno == EINVAL && direct_) {
        writeOrdinarily();
        continue;
      }
      fail(errno);
    }
    p += n;
    left -= size_t(n);
    written_ += uint64_t(n);
  }
  used_ = 0;
  // Direct writes leave the blocks they allocated to be recorded by the next sync, which for a large
  // file takes about a tenth of a second: that too is done behind the writer.
  behind_.wrote(fd_, written_);
}

void DirectFile::fail(int err) const {
  throw Error("Cannot save \"" + path_ + "\": " + std::strerror(err));
}

}  // namespace tw::sheet
