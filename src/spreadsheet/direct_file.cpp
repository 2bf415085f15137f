#include "spreadsheet/direct_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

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
  stopWriter();
  (void)behind_.finish();  // before the file it syncs is closed
  if (fd_ >= 0) ::close(fd_);
}

void DirectFile::write(std::string_view text) {
  while (!text.empty()) {
    Chunk& c = chunks_[filling_];
    // Aligned to a huge page, and so to any block size a direct write asks for.
    if (!c.bytes) c.bytes = allocateBigBlockOf<char>(kChunk, true);
    const size_t n = std::min(text.size(), kChunk - c.used);
    std::memcpy(c.bytes.get() + c.used, text.data(), n);
    c.used += n;
    text.remove_prefix(n);
    if (c.used == kChunk) handOver();
  }
}

void DirectFile::close() {
  awaitWriter();
  stopWriter();
  // The last piece is not a whole number of disk blocks.
  Chunk& last = chunks_[filling_];
  if (last.used) {
    if (direct_) {
      if (const int err = writeOrdinarily()) fail(err);
    }
    if (const int err = writeOut(last)) fail(err);
  }
  if (const int err = behind_.finish()) fail(err);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
}

void DirectFile::handOver() {
  awaitWriter();
  Chunk& full = chunks_[filling_];
  filling_ ^= 1;
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread([this] { runWriter(); });
    } catch (const std::system_error&) {
      // No thread to be had: written here, while the caller waits.
      if (const int err = writeOut(full)) fail(err);
      return;
    }
  }
  std::lock_guard lock(mutex_);
  pending_ = &full;
  changed_.notify_all();
}

// Waits until the chunk handed over last is written; throws where that failed.
void DirectFile::awaitWriter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == nullptr; });
  if (error_) fail(error_);
}

void DirectFile::stopWriter() noexcept {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  writer_.join();
}

void DirectFile::runWriter() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ != nullptr || stop_; });
    if (!pending_) return;
    Chunk& chunk = *pending_;
    lock.unlock();
    const int err = error_ ? 0 : writeOut(chunk);
    lock.lock();
    if (err && !error_) error_ = err;
    pending_ = nullptr;
    changed_.notify_all();
  }
}

int DirectFile::writeOrdinarily() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return errno;
  direct_ = false;
  return 0;
}

int DirectFile::writeOut(Chunk& chunk) {
  const char* p = chunk.bytes.get();
  size_t left = chunk.used;
  while (left) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Direct writes refused after all (some file systems only say so here), or a short write
      // that left the file at an offset they cannot take: the rest goes the ordinary way.
      if (errno == EINVAL && direct_) {
        if (const int err = writeOrdinarily()) return err;
        continue;
      }
      return errno;
    }
    p += n;
    left -= size_t(n);
    written_ += uint64_t(n);
  }
  chunk.used = 0;
  // Direct writes leave the blocks they allocated to be recorded by the next sync, which for a large
  // file takes about a tenth of a second: that too is done behind the writer.
  behind_.wrote(fd_, written_);
  return 0;
}

void DirectFile::fail(int err) const {
  throw Error("Cannot save \"" + path_ + "\": " + std::strerror(err));
}

}  // namespace tw::sheet
