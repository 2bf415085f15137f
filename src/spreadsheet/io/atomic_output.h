// Writing an output file so that readers never see it half-written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tw::sheet {

// Calls `write` with the name of a new temporary file beside `path`, then renames that file onto
// `path`. When `write` throws (or the rename fails) the temporary file is removed and an existing
// file at `path` stays as it was; the error goes on to the caller.
void writeAtomically(const std::string& path, const std::function<void(const std::string& tempPath)>& write);

// Brings a file's bytes to disk on a thread of its own while the rest of the file is still being made,
// so that the sync before the rename finds little left to do: on a virtual disk that sync waits about
// half a millisecond per megabyte it flushes.
class WriteBehind {
 public:
  WriteBehind() = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind() { (void)finish(); }

  // Call after each write to `fd`, with the bytes the file holds so far.
  void wrote(int fd, uint64_t size);
  // Waits for the thread; returns the error of a sync that failed (a write that never reached the
  // disk), 0 when there was none. Call before `fd` is closed.
  int finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  int fd_ = -1;
  uint64_t asked_ = 0;  // the size at the last request
  bool pending_ = false, stop_ = false;
  int error_ = 0;
};

}  // namespace tw::sheet
