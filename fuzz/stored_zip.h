// Packages built in memory for the fuzzers: mutated zips rarely get past their checksums, so a
// target packs what the fuzzer gives into a valid one.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::fuzz {

// A zip of stored (uncompressed) entries.
inline std::string storedZip(const std::vector<std::pair<std::string, std::string_view>>& parts) {
  auto u16 = [](std::string& o, uint32_t v) { o += char(v & 0xFF), o += char((v >> 8) & 0xFF); };
  auto u32 = [&](std::string& o, uint32_t v) { u16(o, v & 0xFFFF), u16(o, v >> 16); };
  std::string out, central;
  for (const auto& [name, data] : parts) {
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    uint32_t offset = uint32_t(out.size());
    u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u32(out, 0), u32(out, crc);
    u32(out, uint32_t(data.size())), u32(out, uint32_t(data.size())), u16(out, uint32_t(name.size())),
        u16(out, 0);
    out += name;
    out += data;
    u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
    u32(central, 0), u32(central, crc), u32(central, uint32_t(data.size())),
        u32(central, uint32_t(data.size()));
    u16(central, uint32_t(name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
    u32(central, 0), u32(central, offset);
    central += name;
  }
  uint32_t at = uint32_t(out.size());
  out += central;
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, uint32_t(parts.size()));
  u16(out, uint32_t(parts.size())), u32(out, uint32_t(central.size())), u32(out, at), u16(out, 0);
  return out;
}

}  // namespace tw::fuzz
