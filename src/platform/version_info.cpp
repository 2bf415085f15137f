#include "platform/version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/version_record_format.h"

namespace tw::platform {
namespace {

// A record is a few hundred bytes; anything far larger is not ours.
constexpr uint64_t kMaxRecordSize = 1 << 20;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw VersionRecordError("Cannot read the version information of " + path + ": " + why);
}

bool ReadAt(int fd, uint64_t offset, void* buf, size_t size) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

template <class Ehdr, class Shdr>
std::string ReadSection(int fd, uint64_t file_size, const std::string& path) {
  Ehdr eh;
  if (!ReadAt(fd, 0, &eh, sizeof eh)) Fail(path, "the ELF header is cut short");
  if (eh.e_shoff == 0) Fail(path, "it has no section table");
  if (eh.e_shentsize != sizeof(Shdr)) Fail(path, "its section table is damaged");
  auto section = [&](uint64_t index) {
    Shdr sh;
    uint64_t at = eh.e_shoff + index * sizeof(Shdr);
    if (at < eh.e_shoff || at + sizeof(Shdr) > file_size || !ReadAt(fd, at, &sh, sizeof sh))
      Fail(path, "its section table is damaged");
    return sh;
  };
  uint64_t count = eh.e_shnum;
  uint64_t names_index = eh.e_shstrndx;
  if (count == 0 || names_index == SHN_XINDEX) {
    Shdr first = section(0);
    if (count == 0) count = first.sh_size;
    if (names_index == SHN_XINDEX) names_index = first.sh_link;
  }
  if (count > file_size / sizeof(Shdr) || names_index >= count) Fail(path, "its section table is damaged");

  Shdr names_header = section(names_index);
  if (names_header.sh_offset > file_size || names_header.sh_size > file_size - names_header.sh_offset)
    Fail(path, "its section names are damaged");
  std::string names(names_header.sh_size, '\0');
  if (!ReadAt(fd, names_header.sh_offset, names.data(), names.size())) Fail(path, "cannot read it");

  for (uint64_t i = 1; i < count; ++i) {
    Shdr sh = section(i);
    if (sh.sh_name >= names.size()) continue;
    if (std::string_view(names.c_str() + sh.sh_name) != kVersionSectionName) continue;
    if (sh.sh_type == SHT_NOBITS || sh.sh_size > kMaxRecordSize || sh.sh_offset > file_size ||
        sh.sh_size > file_size - sh.sh_offset)
      Fail(path, "its version record is damaged");
    std::string record(sh.sh_size, '\0');
    if (!ReadAt(fd, sh.sh_offset, record.data(), record.size())) Fail(path, "cannot read it");
    return record;
  }
  Fail(path, "it has no version record");
}

uint32_t Le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

std::string_view WithoutTrailingBackslashes(std::string_view s) {
  while (s.size() > 1 && s.back() == '\\') s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ReadVersionRecord(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) Fail(path, std::strerror(errno));
  struct stat st;
  if (::fstat(f.fd, &st) != 0) Fail(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Fail(path, "it is not a regular file");
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(f.fd, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    Fail(path, "it is not an ELF file");
  if (ident[EI_DATA] != ELFDATA2LSB) Fail(path, "it is not a little-endian ELF file");
  auto size = static_cast<uint64_t>(st.st_size);
  if (ident[EI_CLASS] == ELFCLASS64) return ReadSection<Elf64_Ehdr, Elf64_Shdr>(f.fd, size, path);
  if (ident[EI_CLASS] == ELFCLASS32) return ReadSection<Elf32_Ehdr, Elf32_Shdr>(f.fd, size, path);
  Fail(path, "it is not an ELF file");
}

std::vector<std::pair<std::string_view, std::string_view>> ParseVersionRecord(std::string_view record) {
  auto damaged = [] { throw VersionRecordError("The version record is damaged"); };
  const size_t header = kVersionRecordMagic.size() + 8;
  if (record.size() < header || record.substr(0, kVersionRecordMagic.size()) != kVersionRecordMagic ||
      Le32(record, kVersionRecordMagic.size()) != kVersionRecordLayout)
    damaged();
  uint32_t count = Le32(record, kVersionRecordMagic.size() + 4);
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  size_t at = header;
  for (uint32_t i = 0; i < count; ++i) {
    if (record.size() - at < 2) damaged();
    size_t path_size = static_cast<unsigned char>(record[at]) | static_cast<unsigned char>(record[at + 1])
                                                                    << 8;
    at += 2;
    if (record.size() - at < path_size + 4) damaged();
    std::string_view path = record.substr(at, path_size);
    at += path_size;
    uint32_t value_size = Le32(record, at);
    at += 4;
    if (record.size() - at < value_size) damaged();
    entries.emplace_back(path, record.substr(at, value_size));
    at += value_size;
  }
  return entries;
}

std::optional<std::string_view> QueryVersionValue(
    const std::vector<std::pair<std::string_view, std::string_view>>& entries, std::string_view query) {
  query = WithoutTrailingBackslashes(query);
  for (const auto& [path, value] : entries)
    if (EqualNoCase(WithoutTrailingBackslashes(path), query)) return value;
  return std::nullopt;
}

void GetEXEVersionData(const std::string& path, TEXEVersionData& data) {
  std::string record = ReadVersionRecord(path);
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  try {
    entries = ParseVersionRecord(record);
  } catch (const VersionRecordError&) {
    Fail(path, "its version record is damaged");
  }
  auto translation = QueryVersionValue(entries, "\\VarFileInfo\\Translation\\");
  if (!translation || translation->size() < 4) Fail(path, "its version record has no translation");
  uint32_t first = Le32(*translation, 0);
  auto key = TranslationKey({static_cast<uint16_t>(first & 0xFFFF), static_cast<uint16_t>(first >> 16)});
  std::string prefix = "\\StringFileInfo\\" + std::string(key.data(), key.size());

  const std::pair<const char*, std::string TEXEVersionData::*> fields[] = {
      {"\\CompanyName", &TEXEVersionData::CompanyName},
      {"\\FileDescription", &TEXEVersionData::FileDescription},
      {"\\FileVersion", &TEXEVersionData::FileVersion},
      {"\\InternalName", &TEXEVersionData::InternalName},
      {"\\LegalCopyright", &TEXEVersionData::LegalCopyright},
      {"\\LegalTrademarks", &TEXEVersionData::LegalTrademarks},
      {"\\OriginalFileName", &TEXEVersionData::OriginalFileName},
      {"\\ProductName", &TEXEVersionData::ProductName},
      {"\\ProductVersion", &TEXEVersionData::ProductVersion},
      {"\\Comments", &TEXEVersionData::Comments},
      {"\\PrivateBuild", &TEXEVersionData::PrivateBuild},
      {"\\SpecialBuild", &TEXEVersionData::SpecialBuild},
  };
  for (const auto& [name, field] : fields) {
    auto value = QueryVersionValue(entries, prefix + name);
    if (!value) continue;
    // The text ends at its terminating zero.
    data.*field = std::string(value->substr(0, value->find('\0')));
  }
}

uint32_t FileVersionMS(const std::string& path) noexcept {
  try {
    std::string record = ReadVersionRecord(path);
    auto entries = ParseVersionRecord(record);
    auto fixed = QueryVersionValue(entries, "\\");
    if (fixed && fixed->size() >= 8 && Le32(*fixed, 0) == kFixedInfoSignature) return Le32(*fixed, 4);
  } catch (const std::exception&) {
  }
  return 0xFFFFFFFF;
}

std::string AppVersionText(uint32_t file_version_ms) {
  return std::to_string(file_version_ms >> 16) + "." + std::to_string(file_version_ms & 0xFFFF);
}

}  // namespace tw::platform
