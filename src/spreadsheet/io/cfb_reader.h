// Reads streams out of a compound file (the container of XLS and of other legacy Office files).
//
// The container is read on demand through a ByteSource, so a large file is never held in memory
// beside the stream taken out of it. Every sector chain is bounded and checked: a cycle, a sector
// outside the file or a chain shorter than its stream gives an Error, never a hang.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::sheet::cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Random access to the container's bytes. `read` fills `out` with `n` bytes from `offset` and returns
// how many it could read (fewer only at the end of the data).
struct ByteSource {
  uint64_t size = 0;
  std::function<size_t(uint64_t offset, uint8_t* out, size_t n)> read;
};
ByteSource memorySource(std::span<const uint8_t> bytes);
ByteSource fileSource(std::FILE* file);  // the caller keeps the file open while the source is used

bool hasSignature(std::span<const uint8_t> head);

struct DirEntry {
  std::string name;  // UTF-8
  uint8_t type = 0;  // 1 storage, 2 stream, 5 root
  uint32_t start = 0;
  uint64_t size = 0;
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
};

// An opened container: header, FAT, mini FAT and directory read and checked; streams read on demand.
// Throws Error (without a file name; the caller adds it) when the container is damaged.
class Reader {
 public:
  explicit Reader(ByteSource source);

  // Names of the streams directly in the root storage.
  std::vector<std::string> rootStreams() const;
  // The stream of that name (ASCII case-insensitive) in the root storage; nothing when absent.
  std::optional<std::vector<uint8_t>> readRootStream(std::string_view name) const;
  // Whether a stream read so far was shorter than the directory says (or its chain broke off): what
  // its sectors held was read.
  bool streamCutShort() const { return cutShort_; }

 private:
  void readSizes(const uint8_t* header);
  std::vector<uint32_t> fatSectors(const uint8_t* header) const;
  void readFat(const std::vector<uint32_t>& sectors);
  std::vector<uint32_t> readTable(const std::vector<uint32_t>& sectors) const;
  void readDirectory(uint32_t start, uint16_t major);
  void readMiniStream(uint32_t miniFatStart, uint32_t miniFatSectors);
  std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t>& table, uint64_t limit,
                              const char* what, bool stopAtDamage = false) const;
  // The bytes of a stream that are kept from `got` of the `need` sectors it should have.
  uint64_t keptSize(uint64_t declared, size_t got, uint64_t need, uint32_t sector) const;
  void readSector(uint32_t sector, uint8_t* out) const;
  std::vector<uint32_t> rootChildren() const;
  std::vector<uint8_t> readStream(const DirEntry& e) const;

  ByteSource src_;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniCutoff_ = 4096;
  uint64_t sectorCount_ = 0;  // sectors present in the file after the header
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<DirEntry> dir_;
  std::vector<uint32_t> miniStreamChain_;
  mutable bool cutShort_ = false;
};

}  // namespace tw::sheet::cfb
