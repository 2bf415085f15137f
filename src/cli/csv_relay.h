// Passes the combine's CSV output on in another layout (separator, line ends, byte-order mark).
#pragma once

#include <cstdio>

#include "cli/command_line.h"

namespace tw::cli {

// Reads CSV as the combine writes it (comma-separated, fields quoted where they hold a comma, quote or
// line break, rows ending in CR LF) from `in` and writes it to `out` in `layout`, quoting the fields
// that then need it. False when reading or writing failed.
bool relayCsv(std::FILE* in, std::FILE* out, const CsvLayout& layout);

}  // namespace tw::cli
