// Writes a compound file whose main stream is streamed straight to disk.
//
// The main stream (an XLS file's "Workbook") is written first, right after the header, so that it
// never has to be held in memory; small streams, directory and allocation tables follow it, and the
// header is written last.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tw::sheet::cfb {

struct SmallStream {
  std::string name;  // ASCII or any UTF-8; at most 31 UTF-16 units
  std::vector<uint8_t> bytes;
};

class Writer {
 public:
  // `file` is open for writing and reading ("w+b") and positioned nowhere in particular.
  explicit Writer(std::FILE* file);

  // Appends to the main stream. Throws Error when the disk refuses.
  void write(const void* data, size_t n);
  uint64_t position() const { return size_; }
  // Overwrites bytes already written to the main stream (offsets that are known only later).
  void patch(uint64_t at, const void* data, size_t n);

  // Ends the file: the main stream under `mainName`, then the other streams.
  void finish(const std::string& mainName, const std::vector<SmallStream>& others);

 private:
  std::FILE* f_;
  uint64_t size_ = 0;
};

}  // namespace tw::sheet::cfb
