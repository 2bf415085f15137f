// Writing an output file so that readers never see it half-written.
#pragma once

#include <functional>
#include <string>

namespace tw::sheet {

// Calls `write` with the name of a new temporary file beside `path`, then renames that file onto
// `path`. When `write` throws (or the rename fails) the temporary file is removed and an existing
// file at `path` stays as it was; the error goes on to the caller.
void writeAtomically(const std::string& path, const std::function<void(const std::string& tempPath)>& write);

// How a file that a save replaced is let go. Its last close drops its pages and frees its blocks, which
// for a large file takes tens of milliseconds that no one needs to wait for. A program that goes on
// running closes it on a thread; one that exits right after saving would wait for that thread at exit,
// so it hands the file to a child process that closes it once the program has ended.
enum class ReplacedFiles { CloseOnThread, CloseAfterExit };
void setReplacedFiles(ReplacedFiles how);

}  // namespace tw::sheet
