// Stacking as one table: the options beyond a plain stack (one header row, a source column, columns
// matched by their header), driven through the same automation members as the plain stack.
#pragma once

#include "combine/automation.h"
#include "combine/combine_files.h"

namespace tw::combine {

// Single-sheet mode with any of the job's table options: every sheet of every input below the last
// used row of `destination`, as those options ask.
void stackAsTable(Application& app, Worksheet& destination, const CombineJob& job, const ProgressCallback& progress);

}  // namespace tw::combine
