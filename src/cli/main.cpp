#include <string>
#include <vector>

#include "cli/run_cli.h"

int main(int argc, char** argv) {
  return tw::cli::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
