// Writing a zip package entry by entry, each entry deflated as it streams in, so that no part is ever
// held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "spreadsheet/io/atomic_output.h"
#include "spreadsheet/io/parallel_deflate.h"

namespace tw::sheet {

class ZipWriter {
 public:
  // Creates (or truncates) `path`. `level` is the deflate level, 1..9; `threads` deflate beside the
  // caller (0: none). Errors are thrown as tw::sheet::Error with a reason only; the caller adds the
  // file name.
  ZipWriter(const std::string& path, int level, unsigned threads = ParallelDeflate::defaultThreads());
  ~ZipWriter();  // closes the file; an unfinished archive stays unfinished
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry. `large`: it may pass 4 GB, so its local header carries 64-bit sizes from the
  // start (they cannot be made room for afterwards). An entry that is not `large` and passes 4 GB
  // fails.
  void begin(std::string_view name, bool large = false);
  void write(const char* data, size_t size);
  void write(std::string_view data) { write(data.data(), data.size()); }
  // Writing in place: room for at least `need` bytes (at most 64 KB), then how many were written.
  char* room(size_t need, size_t& available) { return deflater_.room(need, available); }
  void commit(size_t written) {
    entries_.back().size += written;
    deflater_.commit(written);
  }
  void end();
  // Writes the central directory and closes the file.
  void finish();

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0, size = 0, compressed = 0;
    uint32_t crc = 0;
    bool large = false;
  };
  void put(const void* data, size_t size);  // appends to the output buffer
  void flushOut();
  void patchLocalHeader(const Entry& e);

  int fd_ = -1;
  int level_;
  ParallelDeflate deflater_;
  bool inEntry_ = false;
  std::vector<Entry> entries_;
  std::unordered_set<std::string> names_;  // of the entries, each once
  std::unique_ptr<unsigned char[]> out_;  // deflated bytes waiting for the file
  size_t outUsed_ = 0;
  uint64_t written_ = 0;  // bytes in the file, plus those in out_
  WriteBehind behind_;
};

}  // namespace tw::sheet
