#include "combine/input_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <utility>

namespace tw::combine {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

void Search(const std::string& dir_name, bool include_subfolders, const AddFile& add,
            std::set<FolderId>& visited) {
  struct stat st;
  if (::stat(dir_name.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_name.c_str()), ::closedir);
  if (!dir) return;
  std::string prefix = dir_name;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = prefix + entry->d_name;
    bool is_folder = entry->d_type == DT_DIR;
    bool is_file = entry->d_type == DT_REG;
    if (!is_folder && !is_file) {
      // A link, or a file system that does not say: ask for what the name leads to.
      if (::stat(path.c_str(), &st) == 0) {
        is_folder = S_ISDIR(st.st_mode);
        is_file = S_ISREG(st.st_mode);
      } else {
        is_file = true;  // a dangling link: the combine will name it when it cannot open it
      }
    }
    if (is_folder) {
      if (include_subfolders) Search(path, include_subfolders, add, visited);
    } else if (is_file && Destekleniyormu(path)) {
      add(path);
    }
  }
}

}  // namespace

bool Destekleniyormu(std::string_view dosyaadi) {
  size_t slash = dosyaadi.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? dosyaadi : dosyaadi.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".csv" || ext == ".xls" || ext == ".xlsx";
}

void AddAllFilesInDir(const std::string& dir_name, bool include_subfolders, const AddFile& add) {
  std::set<FolderId> visited;
  Search(dir_name, include_subfolders, add, visited);
}

void AddDroppedPath(const std::string& path, bool include_subfolders, const AddFile& add) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (Destekleniyormu(path)) add(path);
  } else if (S_ISDIR(st.st_mode)) {
    AddAllFilesInDir(path, include_subfolders, add);
  } else if (S_ISREG(st.st_mode) && Destekleniyormu(path)) {
    add(path);
  }
}

}  // namespace tw::combine
