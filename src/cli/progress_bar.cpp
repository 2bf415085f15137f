#include "cli/progress_bar.h"

#include <unistd.h>

#include <string>

namespace tw::cli {

ProgressBar::ProgressBar(std::FILE* out) : out_(out), enabled_(out && isatty(fileno(out)) == 1) {}

void ProgressBar::update(const combine::CombineProgress& p) {
  if (!enabled_ || p.files == 0) return;
  constexpr size_t kWidth = 30;
  const bool saving = p.stage == combine::CombineStage::Saving;
  const size_t done = saving ? p.files : p.file - 1;
  const size_t filled = done * kWidth / p.files;
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  if (saving) {
    std::fprintf(out_, "\r[%s] saving...            ", bar.c_str());
  } else {
    std::fprintf(out_, "\r[%s] file %zu of %zu   ", bar.c_str(), p.file, p.files);
  }
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
}

}  // namespace tw::cli
