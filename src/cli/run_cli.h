// The command-line tool: parses its arguments, runs the command, returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace tw::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int runCli(const std::vector<std::string>& args);

}  // namespace tw::cli
