#include "cli/run_cli.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/command_line.h"
#include "cli/csv_relay.h"
#include "cli/dump_workbook.h"
#include "cli/progress_bar.h"
#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/input_files.h"
#include "combine/output_format.h"
#include "combine/output_is_input.h"
#include "spreadsheet/io/atomic_output.h"
#include "spreadsheet/workbook_io.h"

namespace tw::cli {
namespace {

void fail(const std::string& message) {
  std::fprintf(stderr, "tallyweave-cli: %s\n", message.c_str());
}

// The names a --files-from list holds, one a line; blank lines are passed over.
void readList(const std::string& list, std::vector<std::string>& into) {
  std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot read the list of inputs \"" + list + "\": " + std::strerror(errno));
  std::string line;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) into.push_back(line);
    line.clear();
  }
  if (!line.empty()) into.push_back(line);
  const bool failed = std::ferror(in) != 0;
  if (in != stdin) std::fclose(in);
  if (failed) throw std::runtime_error("cannot read the list of inputs \"" + list + "\"");
}

std::vector<std::string> expandInputs(const Command& cmd) {
  std::vector<std::string> given;
  auto list = cmd.filesFrom.begin();
  for (size_t i = 0; i <= cmd.inputs.size(); ++i) {
    for (; list != cmd.filesFrom.end() && list->first == i; ++list) readList(list->second, given);
    if (i < cmd.inputs.size()) given.push_back(cmd.inputs[i]);
  }
  std::vector<std::string> names;
  for (const std::string& input : given) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      // The window's folder search: supported names only, subfolders on request.
      combine::AddAllFilesInDir(input, cmd.includeSubfolders,
                                [&names](const std::string& path) { names.push_back(path); });
    } else {
      names.push_back(input);  // named explicitly: taken whatever its extension
    }
  }
  return names;
}

combine::CombineReport combineInto(const Command& cmd, const std::string& output, std::vector<std::string> names) {
  combine::CombineJob job;
  job.names = std::move(names);
  job.mode = cmd.multipleSheets ? combine::MergeMode::MultipleSheets : combine::MergeMode::SingleSheet;
  const bool plain = cmd.plainText;
  job.plainText = [plain] { return plain; };
  job.firstHeaderOnly = cmd.firstHeaderOnly;
  job.sourceColumn = cmd.sourceColumn;
  job.matchHeaders = cmd.matchHeaders;
  job.outputName = output;
  // Gone before the warnings, so that they start a line of their own.
  ProgressBar bar(cmd.quiet ? nullptr : stderr);
  return combine::combineFiles(combine::engineApplicationReadingAhead(job.names), job, bar.callback());
}

// CSV in another layout: the combine's output is relayed into it, in place of the file or to stdout.
void relayOutput(const Command& cmd, const std::string& csv) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(csv.c_str(), "rb"), std::fclose);
  if (!in) throw std::runtime_error("cannot read \"" + csv + "\" again: " + std::strerror(errno));
  if (cmd.output == "-") {
    if (!relayCsv(in.get(), stdout, cmd.csv)) throw std::runtime_error("could not write to standard output");
    return;
  }
  sheet::writeAtomically(cmd.output, [&](const std::string& temp) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(temp.c_str(), "wb"), std::fclose);
    if (!out || !relayCsv(in.get(), out.get(), cmd.csv) || std::fclose(out.release()) != 0) {
      throw std::runtime_error("could not write \"" + cmd.output + "\"");
    }
  });
}

// A folder of its own for CSV that is relayed (to standard output or in another layout), removed in
// the end.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tallyweave-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

int runCombine(const Command& cmd) {
  const bool toStdout = cmd.output == "-";
  if (cmd.csvOptions && !toStdout && combine::outputFormatFor(cmd.output) != combine::kFileFormatCsv) {
    fail("--delimiter, --lf, --crlf and --bom apply only to a CSV output");
    return kExitUsage;
  }
  std::vector<std::string> names = expandInputs(cmd);
  if (names.empty()) {
    fail("no CSV, XLS or XLSX files found in the inputs");
    return kExitFailed;
  }
  // CSV for standard output or in another layout is made in a folder of its own first, then relayed
  // whole: the output is still written once, and only when the combine succeeded.
  const bool relayed = toStdout || !cmd.csv.plain();
  if (relayed && !toStdout) combine::refuseOutputAmongInputs(combine::CombineJob{names, {}, {}, cmd.output});
  std::optional<ScratchFolder> scratch;
  if (relayed) scratch.emplace();
  const std::string output = relayed ? scratch->path + "/combined.csv" : cmd.output;
  const combine::CombineReport report = combineInto(cmd, output, std::move(names));
  if (relayed) relayOutput(cmd, output);
  if (!cmd.quiet) {
    for (const combine::CombineWarning& w : report.warnings) {
      std::fprintf(stderr, "warning: %s\n", combine::describe(w).c_str());
    }
  }
  return kExitOk;
}

int runDump(const Command& cmd) {
  std::unique_ptr<sheet::Workbook> wb = sheet::openWorkbook(cmd.inputs[0]);
  for (const std::string& w : wb->warnings) {
    std::fprintf(stderr, "tallyweave-cli: %s: %s\n", cmd.inputs[0].c_str(), w.c_str());
  }
  if (!dumpWorkbook(*wb, stdout)) {
    fail("could not write the dump to standard output");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
  Command cmd;
  try {
    cmd = parseCommandLine(args);
  } catch (const UsageError& e) {
    fail(e.what());
    std::fputs("Try 'tallyweave-cli --help' for more information.\n", stderr);
    return kExitUsage;
  }
  try {
    switch (cmd.kind) {
      case CommandKind::Help:
        std::fputs(helpText(cmd.helpOf), stdout);
        return kExitOk;
      case CommandKind::Version:
        std::printf("tallyweave-cli (Tallyweave) %s\n", TW_VERSION);
        return kExitOk;
      case CommandKind::Combine:
        return runCombine(cmd);
      case CommandKind::Dump:
        return runDump(cmd);
    }
  } catch (const std::bad_alloc&) {
    fail("there is not enough memory to complete this operation");
  } catch (const std::exception& e) {
    fail(e.what());
  }
  return kExitFailed;
}

}  // namespace tw::cli
