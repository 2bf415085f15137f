// What the command line asks for: `combine [options] -o OUTPUT INPUT...`, `dump FILE`, and the help
// and version of the tool and of each command.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw::cli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class CommandKind { Help, Version, Combine, Dump };

// How a CSV output is laid out, for the programs that read it.
struct CsvLayout {
  char delimiter = ',';
  bool crlf = true;
  bool bom = false;
  bool plain() const { return delimiter == ',' && crlf && !bom; }
};

struct Command {
  CommandKind kind = CommandKind::Help;
  std::string helpOf;  // Help: the command whose help is asked for; empty: the tool's
  bool multipleSheets = false;
  bool plainText = false;
  bool includeSubfolders = false;
  bool firstHeaderOnly = false;
  bool sourceColumn = false;
  bool matchHeaders = false;
  bool quiet = false;
  CsvLayout csv;
  bool csvOptions = false;  // any of the CSV layout options was given
  std::string output;       // "-": standard output
  std::vector<std::string> inputs;  // combine: files and folders; dump: the one file
  // Lists of inputs, one a line ("-": standard input), each with the number of inputs given before it:
  // its names stand there.
  std::vector<std::pair<size_t, std::string>> filesFrom;
};

// Throws UsageError for a command line that asks for nothing sensible.
Command parseCommandLine(const std::vector<std::string>& args);

// The help text of `command` ("combine", "dump"), or of the tool for an empty one.
const char* helpText(const std::string& command);

}  // namespace tw::cli
