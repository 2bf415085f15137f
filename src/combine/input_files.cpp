#include "combine/input_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::combine {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Compares the digit runs at a and b by their value; advances both past them.
int NumberOrder(std::string_view a, size_t& i, std::string_view b, size_t& j) {
  while (i < a.size() && a[i] == '0' && i + 1 < a.size() && Digit(a[i + 1])) ++i;
  while (j < b.size() && b[j] == '0' && j + 1 < b.size() && Digit(b[j + 1])) ++j;
  size_t ei = i, ej = j;
  while (ei < a.size() && Digit(a[ei])) ++ei;
  while (ej < b.size() && Digit(b[ej])) ++ej;
  int order = ei - i != ej - j ? (ei - i < ej - j ? -1 : 1) : a.substr(i, ei - i).compare(b.substr(j, ej - j));
  i = ei;
  j = ej;
  return order;
}

struct Entry {
  std::string name;
  unsigned char type;  // d_type
};

// The folder's entries, "." and ".." left out; empty when it cannot be listed.
std::vector<Entry> List(const std::string& dir_name) {
  std::vector<Entry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_name.c_str()), ::closedir);
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  return entries;
}

void Search(const std::string& dir_name, bool include_subfolders, const AddFile& add,
            std::set<FolderId>& visited) {
  struct stat st;
  if (::stat(dir_name.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
  std::vector<Entry> entries = List(dir_name);
  // The file system's own order here is its hash order: names are put in the order people read them.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return NameOrder(a.name, b.name) < 0; });
  std::string prefix = dir_name;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (const Entry& entry : entries) {
    std::string path = prefix + entry.name;
    bool is_folder = entry.type == DT_DIR;
    bool is_file = entry.type == DT_REG;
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

int NameOrder(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (Digit(a[i]) && Digit(b[j])) {
      if (int order = NumberOrder(a, i, b, j)) return order < 0 ? -1 : 1;
      continue;
    }
    const char x = Folded(a[i++]), y = Folded(b[j++]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Names that read the same ("file01", "File1") still need an order of their own.
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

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
