#include "combine/read_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "spreadsheet/runtime/usable_cores.h"
#include "spreadsheet/workbook_io.h"

namespace tw::combine {
namespace {

// A smaller file is read in less time than a thread takes to start, and waits for its turn.
constexpr uint64_t kWorthAThread = uint64_t(64) << 10;
// How far past small files reading ahead looks for the next one worth a thread.
constexpr size_t kLookFurthest = 64;

struct Guess {
  uint64_t size = 0;
  uint64_t model = 0;  // what its cells take once read
  uint64_t ahead = 0;  // what reading it ahead takes that reading it in its turn would not
};

// Guessed from the file's size and kind. A zip package is deflated XML, which its model outgrows
// several times; its cells are copied when pasted, so they are all held twice while it waits for its
// turn, and reading inflates as much again. A text file's rows are taken over by the paste as they are:
// ahead, it costs only what reading takes besides (windows onto the file, or a small file's bytes, and
// a few huge pages of blocks begun beside those of the files read with it). A file that cannot be
// looked at costs nothing: reading it fails at once, and the failure waits for its turn.
Guess guess(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const uint64_t size = uint64_t(st.st_size);
  if (size < kWorthAThread) return {size, size, 0};  // its kind does not matter: it is left for its turn
  sheet::Content content;
  try {
    content = sheet::sniffContent(name);
  } catch (const sheet::Error&) {
    return {};
  }
  if (content == sheet::Content::Zip) return {size, 4 * size, 8 * size};
  if (content == sheet::Content::Xls) return {size, size, size};
  return {size, size, std::min<uint64_t>(size, uint64_t(8) << 20) + (uint64_t(6) << 20)};
}

}  // namespace

ReadAhead::ReadAhead(std::vector<std::string> names, size_t depth, uint64_t budget)
    : names_(std::move(names)), depth_(depth), budget_(budget) {
  if (depth_ == 0) return;
  costs_.reserve(names_.size());
  for (const std::string& name : names_) {
    const Guess g = guess(name);
    models_ += g.model;
    // A file that could not be looked at is read ahead all the same: its failure waits for its turn.
    costs_.push_back(g.size >= kWorthAThread || g.model == 0 ? std::optional<uint64_t>(g.ahead)
                                                             : std::nullopt);
  }
}

std::unique_ptr<ReadAhead> ReadAhead::forThisMachine(std::vector<std::string> names) {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  const uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
  const unsigned cores = sheet::usableCores();
  auto ahead = std::make_unique<ReadAhead>(std::move(names), cores >= 4 ? (cores - 2) / 2 : 0, memory / 8);
  // Reading ahead adds at most a quarter to what the run holds anyway, or one file: the run holds a
  // file being pasted beside what it pasted before, so one more adds no more than the last one does.
  uint64_t largest = 0;
  for (const std::optional<uint64_t>& cost : ahead->costs_) largest = std::max(largest, cost.value_or(0));
  ahead->budget_ = std::min(ahead->budget_, std::max(ahead->models_ / 4, largest));
  return ahead;
}

ReadAhead::~ReadAhead() {
  stop();
}

std::optional<sheet::WorkbookParts> ReadAhead::take(const std::string& name, sheet::Runtime& runtime) {
  if (expected_ >= names_.size() || names_[expected_] != name) {
    stop();
    return std::nullopt;
  }
  ++expected_;
  if (pending_.empty()) {
    // Not read ahead: the caller opens it while the next ones are read.
    scheduled_ = std::max(scheduled_, expected_);
    topUp(runtime);
    return std::nullopt;
  }
  Pending next = std::move(pending_.front());
  pending_.pop_front();
  if (!next.result.valid()) {
    topUp(runtime);
    return std::nullopt;  // left for its turn
  }
  held_ -= next.cost;
  --reading_;
  topUp(runtime);  // the files after it are read while it is waited for
  try {
    return next.result.get();
  } catch (const std::bad_alloc&) {
    // Memory ran short with other files read at the same time; alone, in its turn, it may fit.
    return std::nullopt;
  }
}

void ReadAhead::topUp(sheet::Runtime& runtime) {
  while (reading_ < depth_ && scheduled_ < names_.size() && scheduled_ - expected_ < kLookFurthest) {
    const std::string& name = names_[scheduled_];
    if (!costs_[scheduled_]) {
      pending_.emplace_back();
      ++scheduled_;
      continue;
    }
    const uint64_t cost = *costs_[scheduled_];
    if (held_ + cost > budget_) return;
    try {
      pending_.push_back(
          {std::async(std::launch::async,
                      [name, &runtime] { return sheet::openWorkbookInParts(name, runtime); }),
           cost});
    } catch (const std::system_error&) {
      depth_ = 0;  // no thread to be had: files are opened in their turn
      return;
    }
    held_ += cost;
    ++reading_;
    ++scheduled_;
  }
}

void ReadAhead::stop() {
  depth_ = 0;
  pending_.clear();  // waits for each read in flight
  held_ = 0;
  reading_ = 0;
}

}  // namespace tw::combine
