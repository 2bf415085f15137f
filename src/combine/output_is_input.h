// A combine must never write over one of its own inputs: the output would replace what it is made of.
#pragma once

#include "combine/combine_files.h"

namespace tw::combine {

// Throws Error naming the input when the job's output is the same file as one of its inputs, however
// either is named (another path, a symlink, a hard link). An output that does not exist yet is none.
void refuseOutputAmongInputs(const CombineJob& job);

}  // namespace tw::combine
