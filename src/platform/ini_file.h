// Sections of key=value lines in UTF-8, held in memory. Section and key names match without regard to
// ASCII case, as in the ini files the program's users know.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  IniFile() = default;

  // Bound to `path`, loaded from it when it exists; a missing file gives an empty object and creates
  // nothing. Throws IniError when the file exists but cannot be read or is not UTF-8 text.
  explicit IniFile(std::filesystem::path path);

  // Nullopt when `text` is not valid UTF-8.
  static std::optional<IniFile> Parse(std::string_view text);

  const std::filesystem::path& path() const { return path_; }
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // Line breaks in `value` become blanks: one value is one line.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  std::string ToText() const;

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::filesystem::path path_;
  std::vector<Section> sections_;
};

bool IsValidUtf8(std::string_view text);

}  // namespace tw::platform
