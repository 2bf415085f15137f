// Worker threads that run tasks beside the caller and give them back in the order they were handed
// in, so that the blocks of one output can be made in parallel and written in sequence.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::sheet {

class OrderedWorkers {
 public:
  // Runs as worker `worker`, 0 .. slots()-1: per-worker state (a compressor, a renderer) lives in
  // the caller's own vector of slots() entries, each touched only by its worker.
  using Task = std::function<void(unsigned worker)>;

  // `threads` 0, or none could be started: each task runs at once within submit(), as worker 0.
  explicit OrderedWorkers(unsigned threads);
  // Tasks not yet started are dropped; those running are waited for.
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  unsigned threads() const { return unsigned(threads_.size()); }
  unsigned slots() const { return threads_.empty() ? 1 : threads(); }

  // The calls below are the caller's, from one thread.
  void submit(Task task);
  size_t pending() const { return order_.size(); }  // handed in and not yet taken back
  bool frontDone();                                 // whether the oldest pending task has ended
  // Waits for the oldest pending task to end and takes it back; rethrows what it threw.
  void takeFront();

  // The threads worth having on this machine beside the caller (0 on one core), at most `most`.
  static unsigned defaultThreads(unsigned most);

 private:
  struct Job {
    Task task;
    bool done = false;
    std::exception_ptr error;
  };
  void work(unsigned worker);

  std::deque<std::shared_ptr<Job>> order_;
  std::mutex mutex_;
  std::condition_variable workReady_, jobDone_;
  std::deque<std::shared_ptr<Job>> todo_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tw::sheet
