// The temporary files that outputs are written to before their rename: named so that they are known
// as ours, removed when SIGINT, SIGTERM or SIGHUP ends the process, and removed by a later save into
// the same folder once the process that made them is gone (after a kill -9 or a crash).
#pragma once

#include <string>

namespace tw::sheet {

// The temporary name for an output `fileName` in `folder` (a mkstemp pattern: it ends in "XXXXXX"),
// within the 255 bytes a name may have however long `fileName` is.
std::string pendingOutputPattern(const std::string& folder, const std::string& fileName);

// While it lives, `path` is removed if a signal ends the process. Signal handlers are the process's:
// they are installed on first use for signals whose handling is still the default, and end the
// process as the default would once the files are gone.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& path);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

 private:
  int slot_ = -1;  // -1: more outputs at once than the signal handler keeps
};

// Removes the temporary files in `folder` that a process which is no longer running left behind.
void removeStalePendingOutputs(const std::string& folder);

}  // namespace tw::sheet
