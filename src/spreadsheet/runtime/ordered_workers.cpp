#include "spreadsheet/runtime/ordered_workers.h"

#include <algorithm>
#include <system_error>

#include "spreadsheet/runtime/usable_cores.h"

namespace tw::sheet {

unsigned OrderedWorkers::defaultThreads(unsigned most) {
  const unsigned n = usableCores();
  // With 8 usable cores and `most` 4 this gives 4; one core gives 0, so tasks run within submit().
  return n <= 1 ? 0 : std::min(n, most);
}

OrderedWorkers::OrderedWorkers(unsigned threads) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: those that started do the work, or the caller's thread alone.
  }
}

OrderedWorkers::~OrderedWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (auto& t : threads_) t.join();
}

void OrderedWorkers::submit(Task task) {
  auto job = std::make_shared<Job>();
  job->task = std::move(task);
  if (threads_.empty()) {
    try {
      job->task(0);
    } catch (...) {
      job->error = std::current_exception();
    }
    job->done = true;
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      todo_.push_back(job);
    }
    workReady_.notify_one();
  }
  order_.push_back(std::move(job));
}

bool OrderedWorkers::frontDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !order_.empty() && order_.front()->done;
}

void OrderedWorkers::takeFront() {
  // At least one task must be pending: front() on an empty deque is undefined.
  std::shared_ptr<Job> job = std::move(order_.front());
  order_.pop_front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [&] { return job->done; });
  }
  // Read without the lock: the worker stores error before it sets done under the mutex.
  if (job->error) std::rethrow_exception(job->error);
}

void OrderedWorkers::work(unsigned worker) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] { return stop_ || !todo_.empty(); });
      if (stop_) break;
      job = std::move(todo_.front());
      todo_.pop_front();
    }
    try {
      job->task(worker);
    } catch (...) {
      job->error = std::current_exception();
    }
    job->task = nullptr;  // what it holds goes now, on the thread that used it
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, so that takeFront() cannot test done, miss the notification and then
      // sleep.
      job->done = true;
    }
    jobDone_.notify_all();
  }
}

}  // namespace tw::sheet
