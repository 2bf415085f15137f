#include "combine/output_is_input.h"

#include <filesystem>
#include <system_error>

namespace tw::combine {

void refuseOutputAmongInputs(const CombineJob& job) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(job.outputName, ec)) return;
  for (const std::string& input : job.names) {
    // Compares device and inode, which every other path to the same file shares.
    if (fs::equivalent(job.outputName, input, ec) && !ec) {
      throw Error("The output \"" + job.outputName + "\" is the input \"" + input +
                  "\": it would be replaced by the combine. Choose another name for the output.");
    }
  }
}

}  // namespace tw::combine
