#include "spreadsheet/io/cfb_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "spreadsheet/io/cfb_reader.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet::cfb {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMini = 64;
constexpr uint32_t kCutoff = 4096;
constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v));
  put16(p + 2, uint16_t(v >> 16));
}

std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if (c >> 5 == 6) cp = c & 0x1F, n = 2;
    else if (c >> 4 == 14) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) cp = cp << 6 | (s[i + size_t(k)] & 0x3F);
    i += size_t(n);
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out.substr(0, 31);
}

// Directory order: shorter names first, then by upper-cased code units.
bool dirLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? char16_t(b[i] - 32) : b[i];
    if (x != y) return x < y;
  }
  return false;
}

struct Entry {
  std::u16string name;
  uint8_t type;
  uint32_t start = kEnd;
  uint64_t size = 0;
  uint32_t left = kFree, right = kFree, child = kFree;
};

}  // namespace

Writer::Writer(std::FILE* file) : f_(file) {
  // Room for the header, written when everything else is known.
  uint8_t zero[kSector] = {};
  if (fseeko(f_, 0, SEEK_SET) != 0 || std::fwrite(zero, 1, kSector, f_) != kSector) {
    throw Error("the file cannot be written");
  }
}

void Writer::write(const void* data, size_t n) {
  if (n && std::fwrite(data, 1, n, f_) != n) throw Error("the file cannot be written (disk full?)");
  size_ += n;
}

void Writer::patch(uint64_t at, const void* data, size_t n) {
  if (fseeko(f_, off_t(kSector + at), SEEK_SET) != 0 || std::fwrite(data, 1, n, f_) != n ||
      fseeko(f_, 0, SEEK_END) != 0) {
    throw Error("the file cannot be written");
  }
}

void Writer::finish(const std::string& mainName, const std::vector<SmallStream>& others) {
  if (fseeko(f_, 0, SEEK_END) != 0) throw Error("the file cannot be written");
  // The main stream stays out of the mini stream: pad it to the cutoff, then to whole sectors.
  std::vector<uint8_t> zeros(kCutoff, 0);
  if (size_ < kCutoff) write(zeros.data(), kCutoff - size_);
  const uint64_t mainSize = size_;
  if (size_ % kSector) {
    size_t pad = kSector - size_ % kSector;
    if (std::fwrite(zeros.data(), 1, pad, f_) != pad) throw Error("the file cannot be written");
  }
  const uint32_t mainSectors = uint32_t((mainSize + kSector - 1) / kSector);

  std::vector<Entry> dir;
  dir.push_back({u"Root Entry", 5});
  dir.push_back({utf16(mainName), 2, mainSectors ? 0u : kEnd, mainSize});

  // Small streams go to the mini stream, the rest to sectors of their own after the main stream.
  std::vector<uint8_t> mini;
  std::vector<uint32_t> miniFat;
  std::vector<const SmallStream*> big;
  for (const auto& s : others) {
    Entry e{utf16(s.name), 2};
    e.size = s.bytes.size();
    if (s.bytes.size() < kCutoff) {
      if (!s.bytes.empty()) {
        uint32_t first = uint32_t(mini.size() / kMini);
        uint32_t n = uint32_t((s.bytes.size() + kMini - 1) / kMini);
        for (uint32_t i = 0; i < n; ++i) miniFat.push_back(i + 1 < n ? first + i + 1 : kEnd);
        mini.insert(mini.end(), s.bytes.begin(), s.bytes.end());
        mini.resize(size_t(first + n) * kMini, 0);
        e.start = first;
      }
    } else {
      big.push_back(&s);
      e.start = 0;  // set below
    }
    dir.push_back(e);
  }

  // Sector layout after the main stream: big streams, mini stream, mini FAT, directory, FAT, DIFAT.
  uint32_t next = mainSectors;
  std::vector<std::pair<uint32_t, uint32_t>> chains;  // (first sector, count) of every chain
  chains.push_back({0, mainSectors});
  size_t bigIndex = 0;
  for (size_t i = 2; i < dir.size(); ++i) {
    if (dir[i].size >= kCutoff) {
      uint32_t n = uint32_t((big[bigIndex++]->bytes.size() + kSector - 1) / kSector);
      dir[i].start = next;
      chains.push_back({next, n});
      next += n;
    }
  }
  uint32_t miniSectors = uint32_t((mini.size() + kSector - 1) / kSector);
  if (miniSectors) {
    dir[0].start = next;
    dir[0].size = mini.size();
    chains.push_back({next, miniSectors});
    next += miniSectors;
  }
  uint32_t miniFatSectors = uint32_t((miniFat.size() * 4 + kSector - 1) / kSector);
  uint32_t miniFatStart = miniFatSectors ? next : kEnd;
  if (miniFatSectors) chains.push_back({next, miniFatSectors});
  next += miniFatSectors;

  // A balanced binary tree of the root's children, in directory order.
  std::vector<uint32_t> order;
  for (uint32_t i = 1; i < dir.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return dirLess(dir[a].name, dir[b].name); });
  std::function<uint32_t(size_t, size_t)> build = [&](size_t lo, size_t hi) -> uint32_t {
    if (lo >= hi) return kFree;
    size_t mid = (lo + hi) / 2;
    uint32_t node = order[mid];
    dir[node].left = build(lo, mid);
    dir[node].right = build(mid + 1, hi);
    return node;
  };
  dir[0].child = build(0, order.size());

  uint32_t dirSectors = uint32_t((dir.size() + 3) / 4);
  uint32_t dirStart = next;
  chains.push_back({next, dirSectors});
  next += dirSectors;

  uint32_t fatSectors = 1, difatSectors = 0;
  for (;;) {
    uint64_t total = uint64_t(next) + fatSectors + difatSectors;
    uint32_t needFat = uint32_t((total + 127) / 128);
    uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  uint32_t fatStart = next;
  uint32_t difatStart = fatStart + fatSectors;
  uint32_t total = difatStart + difatSectors;

  std::vector<uint32_t> fat(size_t(fatSectors) * 128, kFree);
  for (auto [first, n] : chains) {
    for (uint32_t i = 0; i < n; ++i) fat[first + i] = i + 1 < n ? first + i + 1 : kEnd;
  }
  for (uint32_t i = 0; i < fatSectors; ++i) fat[fatStart + i] = kFatSect;
  for (uint32_t i = 0; i < difatSectors; ++i) fat[difatStart + i] = kDifSect;

  auto writeBlock = [&](const uint8_t* p, size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) throw Error("the file cannot be written (disk full?)");
    if (n % kSector) {
      size_t pad = kSector - n % kSector;
      if (std::fwrite(zeros.data(), 1, pad, f_) != pad) throw Error("the file cannot be written");
    }
  };
  for (const SmallStream* s : big) writeBlock(s->bytes.data(), s->bytes.size());
  writeBlock(mini.data(), mini.size());
  {
    std::vector<uint8_t> b(size_t(miniFatSectors) * kSector, 0xFF);
    for (size_t i = 0; i < miniFat.size(); ++i) put32(b.data() + 4 * i, miniFat[i]);
    writeBlock(b.data(), b.size());
  }
  {
    std::vector<uint8_t> b(size_t(dirSectors) * kSector, 0);
    for (size_t i = 0; i < size_t(dirSectors) * 4; ++i) {
      uint8_t* e = b.data() + 128 * i;
      if (i >= dir.size()) {
        put32(e + 68, kFree);
        put32(e + 72, kFree);
        put32(e + 76, kFree);
        continue;
      }
      const Entry& d = dir[i];
      for (size_t k = 0; k < d.name.size(); ++k) put16(e + 2 * k, d.name[k]);
      put16(e + 64, uint16_t((d.name.size() + 1) * 2));
      e[66] = d.type;
      e[67] = 1;  // black
      put32(e + 68, d.left);
      put32(e + 72, d.right);
      put32(e + 76, d.child);
      put32(e + 116, d.start);
      put32(e + 120, uint32_t(d.size));
      put32(e + 124, uint32_t(d.size >> 32));
    }
    writeBlock(b.data(), b.size());
  }
  {
    std::vector<uint8_t> b(fat.size() * 4);
    for (size_t i = 0; i < fat.size(); ++i) put32(b.data() + 4 * i, fat[i]);
    writeBlock(b.data(), b.size());
  }
  {
    std::vector<uint8_t> b(size_t(difatSectors) * kSector, 0xFF);
    for (uint32_t i = 109; i < fatSectors; ++i) {
      uint32_t k = i - 109;
      put32(b.data() + size_t(k / 127) * kSector + 4 * (k % 127), fatStart + i);
    }
    for (uint32_t s = 0; s < difatSectors; ++s) {
      put32(b.data() + size_t(s) * kSector + 508, s + 1 < difatSectors ? difatStart + s + 1 : kEnd);
    }
    writeBlock(b.data(), b.size());
  }
  (void)total;

  uint8_t h[kSector];
  std::memset(h, 0, sizeof h);
  std::memcpy(h, kSignature, 8);
  put16(h + 0x18, 0x003E);
  put16(h + 0x1A, 3);
  put16(h + 0x1C, 0xFFFE);
  put16(h + 0x1E, 9);
  put16(h + 0x20, 6);
  put32(h + 0x2C, fatSectors);
  put32(h + 0x30, dirStart);
  put32(h + 0x38, kCutoff);
  put32(h + 0x3C, miniFatStart);
  put32(h + 0x40, miniFatSectors);
  put32(h + 0x44, difatSectors ? difatStart : kEnd);
  put32(h + 0x48, difatSectors);
  for (uint32_t i = 0; i < 109; ++i) put32(h + 0x4C + 4 * i, i < fatSectors ? fatStart + i : kFree);
  if (fseeko(f_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, kSector, f_) != kSector || std::fflush(f_) != 0) {
    throw Error("the file cannot be written");
  }
}

}  // namespace tw::sheet::cfb
