// An output file written past the page cache where the file system takes that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "spreadsheet/atomic_output.h"
#include "spreadsheet/big_block.h"

namespace tw::sheet {

// Writes a file from buffers of its own, straight to the disk (O_DIRECT): the kernel then neither
// finds and clears a page for every 4 KB of the file nor copies the text into it, which on a
// virtual machine costs more than writing the text did. The buffers are used again and again, so the
// memory they take is touched once. A direct write waits for the disk, so whole chunks are written on
// a thread of their own while the caller fills the other buffer. Where the file system refuses direct
// writes, the file is written the ordinary way. Either way the file is synced behind the writer as it
// grows, so that the sync before the rename finds little left to do.
// Failures throw Error, naming the file ("Cannot save ...").
class DirectFile {
 public:
  explicit DirectFile(const std::string& path);
  ~DirectFile();
  DirectFile(const DirectFile&) = delete;
  DirectFile& operator=(const DirectFile&) = delete;

  void write(std::string_view text);
  // Writes the rest and closes the file; the caller syncs it before it counts as saved.
  void close();

  static constexpr size_t kChunk = size_t(2) << 20;  // a huge page, and a multiple of every disk block size

 private:
  struct Chunk {
    BigBlock<char> bytes;
    size_t used = 0;
  };
  void handOver();
  void awaitWriter();
  void stopWriter() noexcept;
  void runWriter();
  int writeOut(Chunk& chunk);  // 0, or the error
  int writeOrdinarily();
  [[noreturn]] void fail(int err) const;

  std::string path_;
  int fd_ = -1;
  bool direct_ = true;  // the writer's, while it runs
  Chunk chunks_[2];
  int filling_ = 0;
  uint64_t written_ = 0;  // the writer's, while it runs
  WriteBehind behind_;

  std::mutex mutex_;
  std::condition_variable changed_;
  Chunk* pending_ = nullptr;  // handed to the writer, not written yet
  bool stop_ = false;
  int error_ = 0;
  std::thread writer_;
};

}  // namespace tw::sheet
