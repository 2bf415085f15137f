#include "spreadsheet/runtime/chunk_pipe.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tw::sheet {
namespace {

// Enough for the maker to stay a little ahead without holding much: a chunk is at most a few hundred
// kilobytes.
constexpr size_t kBuffers = 4;

// Thrown in the maker's thread when the consumer has stopped, to unwind it.
struct Abandoned {};

class Pipe {
 public:
  // From the maker's thread: waits for room. Throws Abandoned once the consumer has stopped.
  void put(std::string_view chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || full_.size() < kBuffers; });
    if (abandoned_) throw Abandoned{};
    std::string buffer;
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
    lock.unlock();
    buffer.assign(chunk);  // outside the lock: the consumer goes on meanwhile
    lock.lock();
    full_.push_back(std::move(buffer));
    changed_.notify_all();
  }
  void finish(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    failure_ = failure;
    changed_.notify_all();
  }
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  // From the consumer's thread: hands every chunk to `sink`, then throws the maker's failure.
  void drain(const ChunkSink& sink) {
    std::string buffer;
    bool holding = false;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (holding) free_.push_back(std::move(buffer));  // used again, already faulted in
        changed_.wait(lock, [&] { return ended_ || !full_.empty(); });
        if (full_.empty()) {
          if (failure_) std::rethrow_exception(failure_);
          return;
        }
        buffer = std::move(full_.front());
        full_.pop_front();
        holding = true;
        changed_.notify_all();  // room for the maker's next chunk while this one is consumed
      }
      sink(buffer);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;
  std::vector<std::string> free_;
  bool ended_ = false, abandoned_ = false;
  std::exception_ptr failure_;
};

}  // namespace

void pipeChunks(const std::function<void(const ChunkSink&)>& produce, const ChunkSink& sink) {
  Pipe pipe;
  std::thread maker;
  try {
    maker = std::thread([&] {
      std::exception_ptr failure;
      try {
        produce([&](std::string_view chunk) { pipe.put(chunk); });
      } catch (const Abandoned&) {
      } catch (...) {
        failure = std::current_exception();
      }
      pipe.finish(failure);
    });
  } catch (const std::system_error&) {
    produce(sink);
    return;
  }
  try {
    pipe.drain(sink);
  } catch (...) {
    pipe.abandon();
    maker.join();
    throw;
  }
  maker.join();
}

}  // namespace tw::sheet
