// What the command line asks for. Two spellings of a combine are understood: the tool's own
// `combine [options] -o OUTPUT INPUT...` and the benchmark harness's `stack|sheets OUTPUT INPUT...`.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tw::cli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class CommandKind { Help, Version, Combine, Dump };

struct Command {
  CommandKind kind = CommandKind::Help;
  bool multipleSheets = false;
  bool plainText = false;
  bool includeSubfolders = false;
  bool harness = false;  // called as `stack|sheets OUT INPUT...`
  std::string output;
  std::vector<std::string> inputs;  // combine: files and folders; dump: the one file
};

// Throws UsageError for a command line that asks for nothing sensible.
Command parseCommandLine(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace tw::cli
