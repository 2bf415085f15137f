// The per-user store of the update check's state: an ini file in the user's configuration folder in
// which every value is text. Each read sees the file as it is now; each write is on disk, whole, when
// it returns.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::platform {

class UserStore {
 public:
  explicit UserStore(std::filesystem::path file) : file_(std::move(file)) {}

  // UserConfigFolder()/company/product/user.ini
  static std::filesystem::path DefaultPath(const std::string& company, const std::string& product);

  const std::filesystem::path& path() const { return file_; }

  // A missing file, section or key, or an unreadable file, gives the default.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // As ReadString; text that is not a decimal integer also gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;

  // Creates the folders and the file as needed. Throws std::system_error naming the file on failure.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

 private:
  std::filesystem::path file_;
};

}  // namespace tw::platform
