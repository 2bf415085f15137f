#include "spreadsheet/io/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

constexpr size_t kOutCapacity = size_t(1) << 20;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kVersion = 20;                       // deflate
constexpr uint16_t kVersion64 = 45;                     // 64-bit sizes and offsets
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, as Office stamps its parts

// Little-endian fields of the zip records.
struct Bytes {
  unsigned char data[64];
  size_t size = 0;
  Bytes& u16(uint64_t v) {
    data[size++] = uint8_t(v);
    data[size++] = uint8_t(v >> 8);
    return *this;
  }
  Bytes& u32(uint64_t v) { return u16(v & 0xFFFF).u16(v >> 16 & 0xFFFF); }
  Bytes& u64(uint64_t v) { return u32(v & kMax32).u32(v >> 32); }
};

[[noreturn]] void ioError(const char* what) {
  throw Error(std::string(what) + ": " + std::strerror(errno));
}

void writeAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ioError("cannot write");
    }
    p += n;
    size -= size_t(n);
  }
}

void writeAt(int fd, const void* data, size_t size, uint64_t offset) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ioError("cannot write");
    }
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
}

// The general-purpose flag bits that tell how hard the entry was deflated.
uint16_t levelFlags(int level) {
  return level <= 1 ? 0x6 : level >= 8 ? 0x2 : 0;
}

}  // namespace

ZipWriter::ZipWriter(const std::string& path, int level, unsigned threads)
    : level_(level), deflater_(level, threads), out_(new unsigned char[kOutCapacity]) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) ioError("cannot create the file");
}

ZipWriter::~ZipWriter() {
  (void)behind_.finish();  // before the file it syncs is closed
  if (fd_ >= 0) ::close(fd_);
}

void ZipWriter::put(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (outUsed_ == kOutCapacity) flushOut();
    size_t n = std::min(size, kOutCapacity - outUsed_);
    std::memcpy(out_.get() + outUsed_, p, n);
    outUsed_ += n;
    p += n;
    size -= n;
    written_ += n;
  }
}

void ZipWriter::flushOut() {
  writeAll(fd_, out_.get(), outUsed_);
  outUsed_ = 0;
  behind_.wrote(fd_, written_);
}

void ZipWriter::begin(std::string_view name, bool large) {
  if (inEntry_) end();
  // Two entries of one name make a package that readers refuse, or read as the one they find first.
  if (!names_.emplace(name).second) throw Error("the package would hold two parts named \"" + std::string(name) + "\"");
  Entry e;
  e.name = std::string(name);
  e.offset = written_;
  e.large = large;
  Bytes h;
  h.u32(0x04034b50).u16(large ? kVersion64 : kVersion).u16(levelFlags(level_)).u16(8).u16(0).u16(kDosDate);
  h.u32(0).u32(large ? kMax32 : 0).u32(large ? kMax32 : 0);  // crc and sizes: patched by end()
  h.u16(name.size()).u16(large ? 20 : 0);
  put(h.data, h.size);
  put(name.data(), name.size());
  if (large) {
    Bytes x;
    x.u16(0x0001).u16(16).u64(0).u64(0);
    put(x.data, x.size);
  }
  entries_.push_back(std::move(e));
  deflater_.start([this](const unsigned char* data, size_t size) {
    put(data, size);
    entries_.back().compressed += size;
  });
  inEntry_ = true;
}

void ZipWriter::write(const char* data, size_t size) {
  entries_.back().size += size;
  deflater_.write(data, size);
}

void ZipWriter::end() {
  if (!inEntry_) return;
  inEntry_ = false;
  Entry& e = entries_.back();
  e.crc = deflater_.finish();
  if (!e.large && (e.size >= kMax32 || e.compressed >= kMax32))
    throw Error("the part \"" + e.name + "\" passed 4 GB unforeseen");
  flushOut();
  patchLocalHeader(e);
}

void ZipWriter::patchLocalHeader(const Entry& e) {
  Bytes h;
  h.u32(e.crc);
  if (e.large) {
    writeAt(fd_, h.data, h.size, e.offset + 14);
    Bytes x;
    x.u64(e.size).u64(e.compressed);
    writeAt(fd_, x.data, x.size, e.offset + 30 + e.name.size() + 4);
  } else {
    h.u32(e.compressed).u32(e.size);
    writeAt(fd_, h.data, h.size, e.offset + 14);
  }
}

void ZipWriter::finish() {
  end();
  const uint64_t dirStart = written_;
  bool need64 = entries_.size() >= 0xFFFF;
  for (const Entry& e : entries_) {
    const bool bigSize = e.large || e.size >= kMax32 || e.compressed >= kMax32;
    const bool bigOffset = e.offset >= kMax32;
    Bytes x;
    if (bigSize) x.u64(e.size).u64(e.compressed);
    if (bigOffset) x.u64(e.offset);
    const bool ext = x.size > 0;
    need64 = need64 || ext;
    const uint16_t version = ext ? kVersion64 : kVersion;
    Bytes h;
    h.u32(0x02014b50).u16(version).u16(version).u16(levelFlags(level_)).u16(8).u16(0).u16(kDosDate);
    h.u32(e.crc).u32(bigSize ? kMax32 : e.compressed).u32(bigSize ? kMax32 : e.size);
    h.u16(e.name.size()).u16(ext ? x.size + 4 : 0).u16(0).u16(0).u16(0).u32(0);
    h.u32(bigOffset ? kMax32 : e.offset);
    put(h.data, h.size);
    put(e.name.data(), e.name.size());
    if (ext) {
      Bytes xh;
      xh.u16(0x0001).u16(x.size);
      put(xh.data, xh.size);
      put(x.data, x.size);
    }
  }
  const uint64_t dirSize = written_ - dirStart;
  need64 = need64 || dirStart >= kMax32 || dirSize >= kMax32;
  const uint64_t count = entries_.size();
  if (need64) {
    const uint64_t record = written_;
    Bytes r;
    r.u32(0x06064b50).u64(44).u16(kVersion64).u16(kVersion64).u32(0).u32(0).u64(count).u64(count);
    put(r.data, r.size);
    Bytes r2;
    r2.u64(dirSize).u64(dirStart);
    put(r2.data, r2.size);
    Bytes loc;
    loc.u32(0x07064b50).u32(0).u64(record).u32(1);
    put(loc.data, loc.size);
  }
  Bytes end;
  const uint64_t count16 = count >= 0xFFFF ? 0xFFFF : count;
  end.u32(0x06054b50).u16(0).u16(0).u16(count16).u16(count16);
  end.u32(dirSize >= kMax32 ? kMax32 : dirSize).u32(dirStart >= kMax32 ? kMax32 : dirStart).u16(0);
  put(end.data, end.size);
  flushOut();
  if (const int err = behind_.finish()) {
    errno = err;
    ioError("cannot write");
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) ioError("cannot write");
}

}  // namespace tw::sheet
