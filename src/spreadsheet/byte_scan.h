// Whole-buffer passes that the CSV reader makes before it parses: they run over every byte of a file,
// so they go sixteen bytes at a time where the processor allows.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw::sheet {

// True when `s` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short at the end.
bool validUtf8(std::string_view s);

// How many times `c` occurs in `s`.
size_t countByte(std::string_view s, char c);

}  // namespace tw::sheet
