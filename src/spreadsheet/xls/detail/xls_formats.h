// The number formats that XLS files refer to by id without storing their code.
#pragma once

#include <string>

namespace tw::sheet::xls {

// The code of built-in format `id` as Excel shows it in English; empty when the id is not built in.
std::string builtinFormat(int id);
// The built-in id of `code`, or -1 when it is not one of them.
int builtinFormatId(const std::string& code);

}  // namespace tw::sheet::xls
