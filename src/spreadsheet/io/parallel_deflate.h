// Deflates one stream at a time in blocks on worker threads and hands the compressed bytes back in
// order. Each block is deflated on its own, primed with the 32 KB before it, so the result is one
// ordinary raw deflate stream, the same whatever the number of threads.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/runtime/ordered_workers.h"

namespace tw::sheet {

class ParallelDeflate {
 public:
  // Receives the compressed bytes, in order, on the thread that calls write() and finish().
  using Sink = std::function<void(const unsigned char* data, size_t size)>;

  // `threads` 0: everything on the caller's thread.
  ParallelDeflate(int level, unsigned threads);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  void start(Sink sink);
  void write(const char* data, size_t size);
  // Room for at least `need` bytes (at most a sixteenth of a block) to write in place, without a
  // copy: `available` says how much there is. commit() then says how much was written.
  char* room(size_t need, size_t& available);
  void commit(size_t written);
  // Ends the stream; returns the CRC-32 of everything written to it.
  uint32_t finish();

  // The threads worth having on this machine.
  static unsigned defaultThreads();

 private:
  struct Job;
  struct Stream;
  void submit(bool last);
  void collect(bool all);
  static void run(z_stream& zs, Job& job);
  std::unique_ptr<char[]> buffer();

  int level_;
  Sink sink_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
  std::string window_;  // the last 32 KB of input before block_
  uint32_t crc_ = 0;
  std::deque<std::shared_ptr<Job>> order_;  // submitted and not yet handed to the sink
  std::vector<std::unique_ptr<char[]>> spare_;
  std::vector<std::pair<std::unique_ptr<unsigned char[]>, size_t>> spareOut_;
  std::vector<std::unique_ptr<Stream>> streams_;  // one a worker
  OrderedWorkers workers_;                        // last: it stops before what its tasks use goes
};

}  // namespace tw::sheet
