// Whole-file reads and crash-safe whole-file writes for the small files the program keeps.
#pragma once

#include <filesystem>
#include <string>

namespace tw::platform {

// Returns 0 and fills `out`, or returns the errno of the failure (ENOENT for a missing file).
int ReadWholeFile(const std::filesystem::path& path, std::string& out);

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it into place, so a
// crash leaves either the old or the new file. Throws std::system_error naming the file on failure.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& text);

}  // namespace tw::platform
