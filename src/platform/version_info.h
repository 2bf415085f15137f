// Reads the version record that the build embeds in an executable (see version_record_format.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::platform {

struct TEXEVersionData {
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string OriginalFileName;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;
  std::string PrivateBuild;
  std::string SpecialBuild;
};

class VersionRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the ELF file's version section. Throws VersionRecordError naming the file when it
// cannot be read, is no ELF file or holds no record.
std::string ReadVersionRecord(const std::string& path);

// The record's entries as (query path, value) pairs; throws VersionRecordError for a damaged record.
std::vector<std::pair<std::string_view, std::string_view>> ParseVersionRecord(std::string_view record);

// The value at `query` ("\StringFileInfo\040904E4\CompanyName"), found as the system's version query
// finds it: letter case and a trailing backslash do not matter.
std::optional<std::string_view> QueryVersionValue(
    const std::vector<std::pair<std::string_view, std::string_view>>& entries, std::string_view query);

// Fills the fields whose values the record holds under its first translation; the others keep what they
// held. Throws VersionRecordError, before touching `data`, when the file has no readable record or the
// record has no translation.
void GetEXEVersionData(const std::string& path, TEXEVersionData& data);

// The upper 32 bits of the file version (major << 16 | minor); all ones when the fixed part cannot be
// read.
uint32_t FileVersionMS(const std::string& path) noexcept;

// "major.minor" of FileVersionMS.
std::string AppVersionText(uint32_t file_version_ms);

}  // namespace tw::platform
