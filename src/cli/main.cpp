#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "spreadsheet/io/atomic_output.h"
#include "spreadsheet/runtime/freed_memory.h"

int main(int argc, char** argv) {
  tw::sheet::keepFreedMemory();  // the process ends with its run
  tw::sheet::setReplacedFiles(tw::sheet::ReplacedFiles::CloseAfterExit);
  return tw::cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
