#include "combine/output_format.h"

#include "combine/automation.h"

namespace tw::combine {

std::string lowerExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot < start) return {};
  std::string ext = fileName.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext;
}

int outputFormatFor(const std::string& fileName) {
  const std::string ext = lowerExtension(fileName);
  if (ext == ".csv") return kFileFormatCsv;
  if (ext == ".xls") return kFileFormatXls;
  return kFileFormatXlsx;
}

}  // namespace tw::combine
