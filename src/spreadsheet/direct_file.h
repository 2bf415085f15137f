// An output file written past the page cache where the file system takes that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/atomic_output.h"
#include "spreadsheet/big_block.h"

namespace tw::sheet {

// Writes a file from a buffer of its own, straight to the disk (O_DIRECT): the kernel then neither
// finds and clears a page for every 4 KB of the file nor copies the text into it, which on a
// virtual machine costs more than writing the text did. The buffer is used again and again, so the
// memory it takes is touched once. Where the file system refuses direct writes, the file is written
// the ordinary way. Either way the file is synced behind the writer as it grows, so that the sync
// before the rename finds little left to do.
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
  // Whether the bytes so far went straight to the disk.
  bool direct() const { return direct_; }

  static constexpr size_t kChunk = size_t(4) << 20;  // a multiple of every disk's block size

 private:
  void flush();
  void writeOrdinarily();
  [[noreturn]] void fail(int err) const;

  std::string path_;
  int fd_ = -1;
  bool direct_ = true;
  BigBlock<char> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  WriteBehind behind_;
};

}  // namespace tw::sheet
