// Writing an output file so that readers never see it half-written.
#pragma once

#include <functional>
#include <string>

namespace tw::sheet {

// Calls `write` with the name of a new temporary file beside `path`, then renames that file onto
// `path`. When `write` throws (or the rename fails) the temporary file is removed and an existing
// file at `path` stays as it was; the error goes on to the caller.
void writeAtomically(const std::string& path, const std::function<void(const std::string& tempPath)>& write);

}  // namespace tw::sheet
