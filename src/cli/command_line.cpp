#include "cli/command_line.h"

namespace tw::cli {
namespace {

const char* const kToolHelp =
    "Usage:\n"
    "  tallyweave-cli combine [OPTION...] -o OUTPUT INPUT...\n"
    "  tallyweave-cli dump FILE\n"
    "  tallyweave-cli COMMAND --help\n"
    "  tallyweave-cli --help | --version\n"
    "\n"
    "Combines CSV, XLS and XLSX files into one workbook, as the Tallyweave window does.\n"
    "\n"
    "combine   Every sheet of the inputs into OUTPUT: stacked one under another in one sheet, or\n"
    "          each as a sheet of its own. `tallyweave-cli combine --help` lists its options.\n"
    "dump      Prints a workbook as JSON (sheets, cells, merged ranges, formulas).\n"
    "\n"
    "Exit status: 0 done (warnings about what was left out may be on standard error), 1 failed (the\n"
    "reason, naming the file, on standard error), 2 bad command line.\n"
    "`man tallyweave-cli` has the details.\n";

const char* const kCombineHelp =
    "Usage: tallyweave-cli combine [OPTION...] -o OUTPUT INPUT...\n"
    "\n"
    "Combines every sheet of the inputs into OUTPUT, in the order given. An INPUT that is a folder\n"
    "stands for its .csv, .xls and .xlsx files, in name order (file2 before file10); a file named\n"
    "directly is taken whatever its name ends in. OUTPUT's extension picks the format: .csv text,\n"
    ".xls XLS, anything else XLSX; `-o -` writes CSV to standard output.\n"
    "\n"
    "  -o, --output=OUTPUT     the file to write (replaced whole at the end, never half-written)\n"
    "      --multiple-sheets   each sheet of each input as a sheet of its own (XLSX or XLS)\n"
    "      --plain-text        stacking: values only, no formulas or formats\n"
    "      --first-header-only stacking: each block's first row is its header, kept only once;\n"
    "                          the table starts in row 1\n"
    "      --source-column     stacking: a first column naming the file (and sheet) of each row\n"
    "      --match-headers     stacking: columns go under the column of the same header text;\n"
    "                          new ones are added at the right (implies --first-header-only)\n"
    "      --include-subfolders  search the subfolders of an input folder too, at every level\n"
    "      --files-from=FILE   also take the inputs listed in FILE, one a line (- : standard input)\n"
    "      --delimiter=CHAR    CSV output: the field separator (default ','; 'tab' for a tab)\n"
    "      --lf, --crlf        CSV output: lines end in LF, or in CR LF (the default)\n"
    "      --bom               CSV output: begin with a UTF-8 byte-order mark, as Excel wants\n"
    "  -q, --quiet             no progress bar and no warnings\n"
    "  -h, --help              this help\n"
    "      --                  every argument after it is an input\n"
    "\n"
    "Without --first-header-only, --source-column or --match-headers every block is pasted whole,\n"
    "header rows included, and row 1 of the stack stays empty.\n"
    "Exit status: 0 done, 1 failed, 2 bad command line.\n";

const char* const kDumpHelp =
    "Usage: tallyweave-cli dump FILE\n"
    "\n"
    "Prints the workbook FILE (CSV, XLS or XLSX) as JSON on standard output: its sheets, cells,\n"
    "merged ranges and formulas; what reading it passed over goes to standard error.\n"
    "\n"
    "  -h, --help   this help\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad command line.\n";

bool isHelp(const std::string& a) { return a == "-h" || a == "--help"; }

Command helpOf(const std::string& command) {
  Command cmd;
  cmd.kind = CommandKind::Help;
  cmd.helpOf = command;
  return cmd;
}

// The value of an option given as `--name=VALUE` or `--name VALUE`; advances `i` past the latter.
bool optionValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value) {
  const std::string& a = args[i];
  if (a.rfind(name + "=", 0) == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  if (a != name) return false;
  if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
  value = args[++i];
  return true;
}

char delimiterFrom(const std::string& v) {
  if (v == "tab" || v == "\\t" || v == "\t") return '\t';
  if (v.size() != 1 || v[0] == '"' || v[0] == '\r' || v[0] == '\n' || static_cast<unsigned char>(v[0]) >= 0x80) {
    throw UsageError("--delimiter takes one ASCII character other than a quote or line break, or 'tab'");
  }
  return v[0];
}

// A switch of combine; false when `a` is none.
bool combineSwitch(Command& cmd, const std::string& a) {
  bool* flag = a == "--multiple-sheets"     ? &cmd.multipleSheets
               : a == "--plain-text"        ? &cmd.plainText
               : a == "--include-subfolders" ? &cmd.includeSubfolders
               : a == "--first-header-only" ? &cmd.firstHeaderOnly
               : a == "--source-column"     ? &cmd.sourceColumn
               : a == "--match-headers"     ? &cmd.matchHeaders
               : a == "-q" || a == "--quiet" ? &cmd.quiet
                                             : nullptr;
  if (!flag) return false;
  *flag = true;
  return true;
}

void checkCombine(Command& cmd) {
  if (cmd.output.empty()) throw UsageError("combine needs an output file: -o OUTPUT");
  if (cmd.inputs.empty() && cmd.filesFrom.empty()) throw UsageError("combine needs at least one input file or folder");
  if (cmd.multipleSheets) {
    for (auto [on, name] : {std::pair{cmd.plainText, "--plain-text"}, {cmd.firstHeaderOnly, "--first-header-only"},
                            {cmd.sourceColumn, "--source-column"}, {cmd.matchHeaders, "--match-headers"}}) {
      if (on) throw UsageError(std::string(name) + " applies only when the sheets are stacked, not with --multiple-sheets");
    }
    if (cmd.output == "-") throw UsageError("-o - writes CSV, which holds one sheet: --multiple-sheets needs an XLSX or XLS file");
  }
  if (cmd.matchHeaders) cmd.firstHeaderOnly = true;
}

Command parseCombine(const std::vector<std::string>& args) {
  Command cmd;
  cmd.kind = CommandKind::Combine;
  bool optionsEnd = false;
  std::string value;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      cmd.inputs.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (isHelp(a)) {
      return helpOf("combine");
    } else if (combineSwitch(cmd, a)) {
    } else if (a == "--lf" || a == "--crlf") {
      cmd.csv.crlf = a == "--crlf";
      cmd.csvOptions = true;
    } else if (a == "--bom") {
      cmd.csv.bom = cmd.csvOptions = true;
    } else if (optionValue(args, i, "--delimiter", value)) {
      cmd.csv.delimiter = delimiterFrom(value);
      cmd.csvOptions = true;
    } else if (optionValue(args, i, "--files-from", value)) {
      cmd.filesFrom.emplace_back(cmd.inputs.size(), value);
    } else if (optionValue(args, i, "-o", value) || optionValue(args, i, "--output", value)) {
      cmd.output = value;
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  checkCombine(cmd);
  return cmd;
}

}  // namespace

const char* helpText(const std::string& command) {
  if (command == "combine") return kCombineHelp;
  if (command == "dump") return kDumpHelp;
  return kToolHelp;
}

Command parseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  Command cmd;
  if (isHelp(first) || first == "help") {
    cmd.kind = CommandKind::Help;
    if (args.size() > 1 && first == "help") cmd.helpOf = args[1];
  } else if (first == "--version") {
    cmd.kind = CommandKind::Version;
  } else if (first == "combine") {
    return parseCombine(args);
  } else if (first == "dump") {
    if (args.size() == 2 && isHelp(args[1])) return helpOf("dump");
    if (args.size() != 2) throw UsageError("dump needs exactly one file");
    cmd.kind = CommandKind::Dump;
    cmd.inputs.push_back(args[1]);
  } else {
    throw UsageError("unknown command " + first);
  }
  return cmd;
}

}  // namespace tw::cli
