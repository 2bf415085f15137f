#include "cli/run_cli.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/dump_workbook.h"
#include "cli/progress_bar.h"
#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/input_files.h"
#include "combine/output_format.h"
#include "spreadsheet/workbook_io.h"

namespace tw::cli {
namespace {

void fail(const std::string& message) {
  std::fprintf(stderr, "tallyweave-cli: %s\n", message.c_str());
}

std::vector<std::string> expandInputs(const Command& cmd) {
  std::vector<std::string> names;
  for (const std::string& input : cmd.inputs) {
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

int runCombine(const Command& cmd) {
  // The harness's sheets job wants every sheet kept; CSV holds one.
  if (cmd.harness && cmd.multipleSheets && combine::outputFormatFor(cmd.output) == combine::kFileFormatCsv) {
    fail("a CSV file holds one sheet; sheets needs an XLSX or XLS output");
    return kExitUnsupported;
  }
  combine::CombineJob job;
  job.names = expandInputs(cmd);
  if (job.names.empty()) {
    fail("no CSV, XLS or XLSX files found in the inputs");
    return kExitFailed;
  }
  job.mode = cmd.multipleSheets ? combine::MergeMode::MultipleSheets : combine::MergeMode::SingleSheet;
  const bool plain = cmd.plainText;
  job.plainText = [plain] { return plain; };
  job.outputName = cmd.output;
  combine::CombineReport report;
  {
    ProgressBar bar(stderr);  // gone before the warnings, so that they start a line of their own
    report = combine::combineFiles(combine::engineApplicationReadingAhead(job.names), job, bar.callback());
  }
  for (const combine::CombineWarning& w : report.warnings) {
    std::fprintf(stderr, "warning: %s\n", combine::describe(w).c_str());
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
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  try {
    switch (cmd.kind) {
      case CommandKind::Help:
        std::fputs(kUsage, stdout);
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
