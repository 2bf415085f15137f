// A one-line progress bar on a terminal: redrawn in place, finished with a line break.
#pragma once

#include <cstdio>

#include "combine/combine_files.h"

namespace tw::cli {

class ProgressBar {
 public:
  // Draws only when `out` is a terminal; otherwise (or with no `out`) stays silent.
  explicit ProgressBar(std::FILE* out);
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(const combine::CombineProgress& p);
  void finish();
  combine::ProgressCallback callback() {
    return [this](const combine::CombineProgress& p) { update(p); };
  }

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace tw::cli
