// Opening the files a combine will open next while it works on the one before, on cores that would
// otherwise sit idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/csv/csv_reader.h"

namespace tw::combine {

class ReadAhead {
 public:
  // `names` in the order they will be opened. At most `depth` files are read ahead at once, and
  // files ahead of their turn take at most `budget` bytes of memory between them, as guessed from
  // their sizes on disk and their kinds. A depth of 0 reads nothing ahead.
  ReadAhead(std::vector<std::string> names, size_t depth, uint64_t budget);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();  // waits for the reads in flight

  // `name` as read ahead when it is the next name expected, its failure thrown as opening it would
  // have thrown; nothing when it was not read ahead, and the caller opens it itself. A name out of the
  // expected order ends reading ahead. The files after it are read with `runtime`, which outlives
  // this.
  std::optional<sheet::WorkbookParts> take(const std::string& name, sheet::Runtime& runtime);

  // As many files at once as this machine has cores to spare (a large file's reading takes two, and
  // the file being opened and the paste in flight have theirs), taking at most an eighth of its
  // memory and a quarter of what all the files take, or one file's worth.
  static std::unique_ptr<ReadAhead> forThisMachine(std::vector<std::string> names);

 private:
  struct Pending {
    std::future<sheet::WorkbookParts> result;  // none: left for its turn
    uint64_t cost = 0;
  };
  void topUp(sheet::Runtime& runtime);
  void stop();

  std::vector<std::string> names_;
  size_t depth_;
  uint64_t budget_;
  // By name: the memory reading it ahead takes; none where it is too small to be worth a thread.
  std::vector<std::optional<uint64_t>> costs_;
  uint64_t models_ = 0;          // what all the files' cells take
  size_t expected_ = 0;          // index of the next name to be opened
  size_t scheduled_ = 0;         // index of the next name to read ahead
  uint64_t held_ = 0;            // the cost of the files in pending_
  size_t reading_ = 0;           // the files in pending_ read ahead
  std::deque<Pending> pending_;  // for names [expected_, scheduled_), oldest first
};

}  // namespace tw::combine
