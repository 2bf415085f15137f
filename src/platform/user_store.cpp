#include "platform/user_store.h"

#include <charconv>

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/settings_folder.h"

namespace tw::platform {
namespace {

IniFile LoadOrEmpty(const std::filesystem::path& file) {
  std::string text;
  if (ReadWholeFile(file, text) != 0) return {};
  auto ini = IniFile::Parse(text);
  return ini ? std::move(*ini) : IniFile{};
}

}  // namespace

std::filesystem::path UserStore::DefaultPath(const std::string& company, const std::string& product) {
  return std::filesystem::path(UserConfigFolder()) / company / product / "user.ini";
}

std::string UserStore::ReadString(std::string_view section, std::string_view key,
                                  std::string_view def) const {
  auto value = LoadOrEmpty(file_).Value(section, key);
  return value ? *value : std::string(def);
}

int UserStore::ReadInteger(std::string_view section, std::string_view key, int def) const {
  auto value = LoadOrEmpty(file_).Value(section, key);
  if (!value || value->empty()) return def;
  std::string_view text = *value;
  if (text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9') text.remove_prefix(1);
  int result = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return def;
  return result;
}

void UserStore::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  IniFile ini = LoadOrEmpty(file_);
  ini.SetValue(section, key, value);
  WriteFileAtomically(file_, ini.ToText());
}

void UserStore::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace tw::platform
