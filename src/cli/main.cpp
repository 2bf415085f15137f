#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "spreadsheet/io/atomic_output.h"

int main(int argc, char** argv) {
  tw::sheet::setReplacedFiles(tw::sheet::ReplacedFiles::CloseAfterExit);
  return tw::cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
