#include "cli/command_line.h"

namespace tw::cli {

const char* const kUsage =
    "Usage:\n"
    "  tallyweave-cli combine [--multiple-sheets] [--plain-text] [--include-subfolders] -o OUTPUT INPUT...\n"
    "  tallyweave-cli dump FILE\n"
    "  tallyweave-cli stack|sheets OUTPUT INPUT...\n"
    "  tallyweave-cli --help | --version\n"
    "\n"
    "combine   Combines every sheet of the input files (CSV, XLS, XLSX; a folder stands for the\n"
    "          files in it) into OUTPUT, stacked one under another in the first sheet, or with\n"
    "          --multiple-sheets each as a sheet of its own. --plain-text pastes values only.\n"
    "          OUTPUT's extension picks the format: .csv text, .xls XLS, anything else XLSX.\n"
    "dump      Prints the workbook as JSON (sheets, cells, merged ranges, formulas).\n"
    "stack     The same as combine; sheets: the same as combine --multiple-sheets (XLSX or XLS\n"
    "          only: exit status 3 otherwise).\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason on standard error), 2 bad command line,\n"
    "3 a combination that stack/sheets does not support.\n";

namespace {

Command parseCombine(const std::vector<std::string>& args) {
  Command cmd;
  cmd.kind = CommandKind::Combine;
  bool optionsEnd = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      cmd.inputs.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--multiple-sheets") {
      cmd.multipleSheets = true;
    } else if (a == "--plain-text") {
      cmd.plainText = true;
    } else if (a == "--include-subfolders") {
      cmd.includeSubfolders = true;
    } else if (a == "-o" || a == "--output") {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a file name");
      cmd.output = args[++i];
    } else if (a.rfind("--output=", 0) == 0) {
      cmd.output = a.substr(9);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (cmd.output.empty()) throw UsageError("combine needs an output file: -o OUTPUT");
  if (cmd.inputs.empty()) throw UsageError("combine needs at least one input file or folder");
  if (cmd.plainText && cmd.multipleSheets) {
    throw UsageError("--plain-text applies only when the sheets are stacked, not with --multiple-sheets");
  }
  return cmd;
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  Command cmd;
  if (first == "--help" || first == "-h" || first == "help") {
    cmd.kind = CommandKind::Help;
  } else if (first == "--version") {
    cmd.kind = CommandKind::Version;
  } else if (first == "combine") {
    return parseCombine(args);
  } else if (first == "dump") {
    if (args.size() != 2) throw UsageError("dump needs exactly one file");
    cmd.kind = CommandKind::Dump;
    cmd.inputs.push_back(args[1]);
  } else if (first == "stack" || first == "sheets") {
    if (args.size() < 3) throw UsageError(first + " needs an output file and at least one input");
    cmd.kind = CommandKind::Combine;
    cmd.harness = true;
    cmd.multipleSheets = first == "sheets";
    cmd.output = args[1];
    cmd.inputs.assign(args.begin() + 2, args.end());
  } else {
    throw UsageError("unknown command " + first);
  }
  return cmd;
}

}  // namespace tw::cli
