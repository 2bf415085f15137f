// The layout of the version record that the build embeds in the executable's ".tw_version" ELF section.
// It holds what a Windows version resource holds, addressed by the same query paths:
//   "\"                                     fixed part: signature, file and product version (u32 each)
//   "\VarFileInfo\Translation"              array of u32: language id | code page << 16
//   "\StringFileInfo\040904E4\CompanyName"  UTF-8 text with its terminating zero
// Bytes: magic "TWVERREC", u32 layout version, u32 entry count, then per entry u16 path length, path,
// u32 value length, value; all little-endian. The encoder is constexpr so that the build can place the
// record in the executable as constant data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tw::platform {

inline constexpr std::string_view kVersionSectionName = ".tw_version";
inline constexpr std::string_view kVersionRecordMagic = "TWVERREC";
inline constexpr uint32_t kVersionRecordLayout = 1;
inline constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

struct VersionString {
  std::string_view name;
  std::string_view value;
};

struct VersionTranslation {
  uint16_t language;
  uint16_t code_page;
};

struct VersionStringTable {
  VersionTranslation translation;  // the table's key, e.g. 0x0409/1252 -> "040904E4"
  std::span<const VersionString> strings;
};

struct VersionRecordSource {
  uint64_t file_version;  // major << 48 | minor << 32 | release << 16 | build
  uint64_t product_version;
  std::span<const VersionTranslation> translations;
  std::span<const VersionStringTable> tables;
};

// "%.4X%.4X" of language and code page.
constexpr std::array<char, 8> TranslationKey(VersionTranslation t) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 8> key{};
  uint32_t v = static_cast<uint32_t>(t.language) << 16 | t.code_page;
  for (int i = 7; i >= 0; --i, v >>= 4) key[static_cast<size_t>(i)] = kHex[v & 0xF];
  return key;
}

template <class Out>
constexpr void EncodeVersionRecord(const VersionRecordSource& src, Out& out) {
  auto u16 = [&](uint32_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto bytes = [&](std::string_view s) {
    for (char c : s) out.put(c);
  };
  constexpr std::string_view kStringFileInfo = "\\StringFileInfo\\";
  bytes(kVersionRecordMagic);
  u32(kVersionRecordLayout);
  size_t count = 2;
  for (const auto& table : src.tables) count += table.strings.size();
  u32(static_cast<uint32_t>(count));

  u16(1);
  bytes("\\");
  u32(5 * 4);
  u32(kFixedInfoSignature);
  u32(static_cast<uint32_t>(src.file_version >> 32));
  u32(static_cast<uint32_t>(src.file_version));
  u32(static_cast<uint32_t>(src.product_version >> 32));
  u32(static_cast<uint32_t>(src.product_version));

  constexpr std::string_view kTranslation = "\\VarFileInfo\\Translation";
  u16(kTranslation.size());
  bytes(kTranslation);
  u32(static_cast<uint32_t>(src.translations.size() * 4));
  for (const auto& t : src.translations) u32(t.language | static_cast<uint32_t>(t.code_page) << 16);

  for (const auto& table : src.tables) {
    auto key = TranslationKey(table.translation);
    for (const auto& s : table.strings) {
      u16(static_cast<uint32_t>(kStringFileInfo.size() + key.size() + 1 + s.name.size()));
      bytes(kStringFileInfo);
      bytes(std::string_view(key.data(), key.size()));
      bytes("\\");
      bytes(s.name);
      u32(static_cast<uint32_t>(s.value.size() + 1));
      bytes(s.value);
      out.put('\0');
    }
  }
}

struct VersionRecordCounter {
  size_t size = 0;
  constexpr void put(char) { ++size; }
};

template <size_t N>
struct VersionRecordArray {
  std::array<char, N> bytes{};
  size_t at = 0;
  constexpr void put(char c) { bytes[at++] = c; }
};

constexpr size_t VersionRecordSize(const VersionRecordSource& src) {
  VersionRecordCounter c;
  EncodeVersionRecord(src, c);
  return c.size;
}

template <size_t N>
constexpr std::array<char, N> VersionRecordBytes(const VersionRecordSource& src) {
  VersionRecordArray<N> a;
  EncodeVersionRecord(src, a);
  return a.bytes;
}

inline std::string EncodeVersionRecord(const VersionRecordSource& src) {
  struct {
    std::string s;
    void put(char c) { s.push_back(c); }
  } out;
  EncodeVersionRecord(src, out);
  return out.s;
}

}  // namespace tw::platform
