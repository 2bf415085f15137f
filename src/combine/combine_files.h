// The combine operation: every sheet of every input file into one new workbook, stacked in its first
// sheet or kept as sheets of their own, saved in the format the output name's extension selects.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "combine/automation.h"

namespace tw::combine {

enum class MergeMode { SingleSheet, MultipleSheets };

struct CombineJob {
  std::vector<std::string> names;  // input files in order; a name given twice is combined twice
  MergeMode mode = MergeMode::SingleSheet;
  // Whether single-sheet mode pastes values only; asked anew for every sheet. Empty: never.
  std::function<bool()> plainText;
  std::string outputName;  // used as given; only its extension is looked at lower-cased
  // Single-sheet mode only; all off: every block is pasted whole, below an empty row 1.
  // From the second block on, a block's first row (its header) is left out; the table starts in row 1.
  bool firstHeaderOnly = false;
  // A first column naming each row's file (" / " and the sheet's name where the file has several).
  bool sourceColumn = false;
  // A block's columns go under the output's column of the same header text; implies firstHeaderOnly.
  bool matchHeaders = false;
};

enum class CombineStage { Reading, Saving };
struct CombineProgress {
  CombineStage stage;
  size_t file;  // 1-based number of the file being read; the file count while saving
  size_t files;
};
using ProgressCallback = std::function<void(const CombineProgress&)>;

// Something the combine left out of the output, once per file and kind of loss.
struct CombineWarning {
  std::string file;                 // an input as the job names it, or the output
  std::vector<std::string> sheets;  // the sheets it concerns, in order; empty: the workbook as a whole
  std::string what, why;            // "charts not kept", "not supported yet"
};
// `sales.xlsx: sheet "Data": charts not kept: not supported yet`
std::string describe(const CombineWarning& w);

struct CombineReport {
  std::vector<CombineWarning> warnings;  // empty when nothing was lost
};

// Runs the whole operation through the application that `start` returns and tells what it left out.
// Throws Error (or whatever the application throws) at the first failure; the application is then
// let go of without saving, so nothing is written. An output that is one of the inputs is refused
// before `start` is called.
CombineReport combineFiles(const StartApplication& start, const CombineJob& job,
                           const ProgressCallback& progress = {});

}  // namespace tw::combine
