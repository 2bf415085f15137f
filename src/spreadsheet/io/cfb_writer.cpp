/*
 * Lays out a compound file around a main stream whose length is unknown until the end. The Writer
 * constructor reserves a blank header sector, write() appends the main stream behind it and
 * patch() corrects bytes already there. finish() pads that stream, gathers the other streams in a
 * Layout, numbers all sectors, links the directory tree, and only then writes the remaining
 * sectors and the real header. The helpers that build bytes read the finished Layout, so they must
 * run after placeSectors and linkTree.
 */
#include "spreadsheet/io/cfb_writer.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/io/cfb_reader.h"
#include "spreadsheet/model/model.h"

namespace tw::sheet::cfb {

namespace {

// These sizes also appear below as plain numbers: 128 table values or 4 directory entries to a
// sector, and the shifts 9 and 6 in putHeader. They have to change together.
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

// Decodes UTF-8 by the length its lead byte gives: C3 A9 yields 3, then 3 << 6 | 0x29 = U+00E9.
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
    // Needs a surrogate pair: U+1F600 leaves 0xF600, which becomes D83D DE00.
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  // The name field has 64 bytes, so 31 units leave room for the terminating zero.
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

// Where everything after the main stream goes; sector numbers count from the sector after the header.
struct Layout {
  // Entry 0 is the root, 1 the main stream, the others follow. Tree links are indices into this
  // vector, so entries must keep their places.
  std::vector<Entry> dir;
  std::vector<const SmallStream*> big;  // streams with sectors of their own, in directory order
  std::vector<uint8_t> mini;
  std::vector<uint32_t> miniFat;
  std::vector<std::pair<uint32_t, uint32_t>> chains;  // (first sector, count) of every chain
  uint32_t miniFatStart = kEnd, miniFatSectors = 0;
  uint32_t dirStart = 0, dirSectors = 0;
  uint32_t fatStart = 0, fatSectors = 1;
  uint32_t difatStart = 0, difatSectors = 0;
};

uint32_t sectorsFor(uint64_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); }

// Returns the first mini sector used. With 128 bytes already in `mini`, 100 more get first = 2 and
// n = 2: the mini FAT gains 3 and kEnd, and `mini` grows to 256. The final padding keeps its size
// a multiple of 64, on which the next call's division relies.
uint32_t appendMini(Layout& l, const std::vector<uint8_t>& bytes) {
  uint32_t first = uint32_t(l.mini.size() / kMini);
  uint32_t n = uint32_t((bytes.size() + kMini - 1) / kMini);
  for (uint32_t i = 0; i < n; ++i) l.miniFat.push_back(i + 1 < n ? first + i + 1 : kEnd);
  l.mini.insert(l.mini.end(), bytes.begin(), bytes.end());
  l.mini.resize(size_t(first + n) * kMini, 0);
  return first;
}

// Small streams go to the mini stream, the rest to sectors of their own after the main stream.
void addStreams(Layout& l, const std::vector<SmallStream>& others) {
  for (const auto& s : others) {
    Entry e{utf16(s.name), 2};
    e.size = s.bytes.size();
    // Must agree with the cutoff in the header, since a reader picks FAT or mini FAT by the
    // stream's size alone. An empty stream keeps kEnd as its start.
    if (s.bytes.size() >= kCutoff) {
      l.big.push_back(&s);
      e.start = 0;  // set when the sectors are placed
    } else if (!s.bytes.empty()) {
      e.start = appendMini(l, s.bytes);
    }
    l.dir.push_back(e);
  }
}

// The FAT has to cover its own sectors and the DIFAT's, which in turn depend on its size.
void sizeFat(Layout& l, uint32_t sectorsBefore) {
  // Repeats until the counts agree with themselves; they only grow. With 200 sectors before, 201
  // in total need 2 FAT sectors, and then 202 still need 2, so it stops.
  for (;;) {
    uint64_t total = uint64_t(sectorsBefore) + l.fatSectors + l.difatSectors;
    uint32_t needFat = uint32_t((total + 127) / 128);
    // The header lists 109 FAT sectors and each DIFAT sector 127 more: 236 need one DIFAT sector,
    // 237 need two.
    uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == l.fatSectors && needDifat == l.difatSectors) break;
    l.fatSectors = needFat;
    l.difatSectors = needDifat;
  }
  l.fatStart = sectorsBefore;
  l.difatStart = l.fatStart + l.fatSectors;
}

// Sector order after the main stream: big streams, mini stream, mini FAT, directory, FAT, DIFAT.
void placeSectors(Layout& l, uint32_t mainSectors) {
  uint32_t next = 0;
  auto place = [&](uint32_t n) {
    l.chains.push_back({next, n});
    next += n;
    return next - n;
  };
  place(mainSectors);
  size_t bigIndex = 0;
  // Starts past the root and main stream. Big streams come up in the order addStreams collected
  // them, so bigIndex stays in step.
  for (size_t i = 2; i < l.dir.size(); ++i) {
    if (l.dir[i].size >= kCutoff) l.dir[i].start = place(sectorsFor(l.big[bigIndex++]->bytes.size()));
  }
  // The root entry owns the mini stream; without small streams its start stays kEnd.
  if (uint32_t miniSectors = sectorsFor(l.mini.size())) {
    l.dir[0].start = place(miniSectors);
    l.dir[0].size = l.mini.size();
  }
  l.miniFatSectors = sectorsFor(l.miniFat.size() * 4);
  if (l.miniFatSectors) l.miniFatStart = place(l.miniFatSectors);
  l.dirSectors = uint32_t((l.dir.size() + 3) / 4);
  l.dirStart = place(l.dirSectors);
  sizeFat(l, next);
}

// Links the half-open range [lo, hi) under its middle element and returns that entry's index: of
// five names the third is on top. An empty range gives kFree, meaning no link.
uint32_t subtree(std::vector<Entry>& dir, const std::vector<uint32_t>& order, size_t lo, size_t hi) {
  if (lo >= hi) return kFree;
  size_t mid = (lo + hi) / 2;
  uint32_t node = order[mid];
  dir[node].left = subtree(dir, order, lo, mid);
  dir[node].right = subtree(dir, order, mid + 1, hi);
  return node;
}

// A balanced binary tree of the root's children, in directory order.
void linkTree(std::vector<Entry>& dir) {
  std::vector<uint32_t> order;
  for (uint32_t i = 1; i < dir.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return dirLess(dir[a].name, dir[b].name); });
  dir[0].child = subtree(dir, order, 0, order.size());
}

// `bytes` must be at least four times the number of values; the rest keeps `fill`, and 0xFF there
// makes the spare mini FAT values kFree.
std::vector<uint8_t> table32(const std::vector<uint32_t>& values, size_t bytes, uint8_t fill) {
  std::vector<uint8_t> b(bytes, fill);
  for (size_t i = 0; i < values.size(); ++i) put32(b.data() + 4 * i, values[i]);
  return b;
}

std::vector<uint8_t> fatBytes(const Layout& l) {
  std::vector<uint32_t> fat(size_t(l.fatSectors) * 128, kFree);
  for (auto [first, n] : l.chains) {
    for (uint32_t i = 0; i < n; ++i) fat[first + i] = i + 1 < n ? first + i + 1 : kEnd;
  }
  // These sectors form no chain: the header and DIFAT list them, and the FAT only marks them as
  // taken.
  for (uint32_t i = 0; i < l.fatSectors; ++i) fat[l.fatStart + i] = kFatSect;
  for (uint32_t i = 0; i < l.difatSectors; ++i) fat[l.difatStart + i] = kDifSect;
  return table32(fat, fat.size() * 4, 0);
}

void putEntry(uint8_t* e, const Entry& d) {
  for (size_t k = 0; k < d.name.size(); ++k) put16(e + 2 * k, d.name[k]);
  // Counted in bytes with the terminating zero, so "Book" gives 10.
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

std::vector<uint8_t> directoryBytes(const Layout& l) {
  std::vector<uint8_t> b(size_t(l.dirSectors) * kSector, 0);
  for (size_t i = 0; i < size_t(l.dirSectors) * 4; ++i) {
    uint8_t* e = b.data() + 128 * i;
    if (i < l.dir.size()) {
      putEntry(e, l.dir[i]);
    } else {
      // Unused entries need explicit empty links, because a zero would point to entry 0.
      put32(e + 68, kFree);
      put32(e + 72, kFree);
      put32(e + 76, kFree);
    }
  }
  return b;
}

// FAT sectors past the 109 that the header lists, 127 to a sector, each sector ending in the next one.
std::vector<uint8_t> difatBytes(const Layout& l) {
  std::vector<uint8_t> b(size_t(l.difatSectors) * kSector, 0xFF);
  for (uint32_t i = 109; i < l.fatSectors; ++i) {
    // FAT sector 236 gives k = 127, the first slot of the second DIFAT sector.
    uint32_t k = i - 109;
    put32(b.data() + size_t(k / 127) * kSector + 4 * (k % 127), l.fatStart + i);
  }
  for (uint32_t s = 0; s < l.difatSectors; ++s) {
    put32(b.data() + size_t(s) * kSector + 508, s + 1 < l.difatSectors ? l.difatStart + s + 1 : kEnd);
  }
  return b;
}

void putHeader(uint8_t* h, const Layout& l) {
  std::memset(h, 0, kSector);
  std::memcpy(h, kSignature, 8);
  put16(h + 0x18, 0x003E);
  put16(h + 0x1A, 3);
  put16(h + 0x1C, 0xFFFE);
  put16(h + 0x1E, 9);
  put16(h + 0x20, 6);
  put32(h + 0x2C, l.fatSectors);
  put32(h + 0x30, l.dirStart);
  put32(h + 0x38, kCutoff);
  put32(h + 0x3C, l.miniFatStart);
  put32(h + 0x40, l.miniFatSectors);
  put32(h + 0x44, l.difatSectors ? l.difatStart : kEnd);
  put32(h + 0x48, l.difatSectors);
  for (uint32_t i = 0; i < 109; ++i) put32(h + 0x4C + 4 * i, i < l.fatSectors ? l.fatStart + i : kFree);
}

// Zeros after `written` bytes up to the end of their last sector.
void padSector(std::FILE* f, uint64_t written) {
  static constexpr uint8_t kZeros[kSector] = {};
  if (written % kSector) {
    size_t pad = kSector - written % kSector;
    if (std::fwrite(kZeros, 1, pad, f) != pad) throw Error("the file cannot be written");
  }
}

// An empty table writes nothing, matching placeSectors and sizeFat, which reserve no sectors for
// it.
void writeSectors(std::FILE* f, const std::vector<uint8_t>& b) {
  if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
    throw Error("the file cannot be written (disk full?)");
  }
  padSector(f, b.size());
}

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

// `at` counts from the start of the main stream, hence the header's size is added. The seek back
// to the end lets the next write() append again; size_ stays as it is, so the patch must lie
// within bytes already written.
void Writer::patch(uint64_t at, const void* data, size_t n) {
  if (fseeko(f_, off_t(kSector + at), SEEK_SET) != 0 || std::fwrite(data, 1, n, f_) != n ||
      fseeko(f_, 0, SEEK_END) != 0) {
    throw Error("the file cannot be written");
  }
}

void Writer::finish(const std::string& mainName, const std::vector<SmallStream>& others) {
  if (fseeko(f_, 0, SEEK_END) != 0) throw Error("the file cannot be written");
  // The main stream stays out of the mini stream: pad it to the cutoff, then to whole sectors.
  if (size_ < kCutoff) {
    std::vector<uint8_t> zeros(kCutoff - size_, 0);
    write(zeros.data(), zeros.size());
  }
  // Taken after the padding to the cutoff but before that to whole sectors: 100 bytes written are
  // recorded as 4096, while 5000 stay 5000 and occupy 10 sectors.
  const uint64_t mainSize = size_;
  padSector(f_, mainSize);
  const uint32_t mainSectors = sectorsFor(mainSize);

  Layout l;
  l.dir.push_back({u"Root Entry", 5});
  l.dir.push_back({utf16(mainName), 2, mainSectors ? 0u : kEnd, mainSize});
  addStreams(l, others);
  placeSectors(l, mainSectors);
  linkTree(l.dir);

  // The same order as in placeSectors and sizeFat: sector numbers are already fixed, so swapping
  // two writes would make the tables point at the wrong data.
  for (const SmallStream* s : l.big) writeSectors(f_, s->bytes);
  writeSectors(f_, l.mini);
  writeSectors(f_, table32(l.miniFat, size_t(l.miniFatSectors) * kSector, 0xFF));
  writeSectors(f_, directoryBytes(l));
  writeSectors(f_, fatBytes(l));
  writeSectors(f_, difatBytes(l));

  uint8_t h[kSector];
  putHeader(h, l);
  // Flushing here makes a failure to write buffered data surface as an Error instead of at the
  // caller's close.
  if (fseeko(f_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, kSector, f_) != kSector || std::fflush(f_) != 0) {
    throw Error("the file cannot be written");
  }
}

}  // namespace tw::sheet::cfb
