#include "app/worker.h"

#include <stdexcept>

// The thread starts only after every other member exists.
Worker::Worker() {
  thread_ = std::thread([this] { loop(); });
}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeup_.notify_all();
  if (thread_.joinable()) thread_.join();
  queue_.clear();
}

void Worker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wakeup_.notify_one();
}

void Worker::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wakeup_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue drains before the thread ends.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.erase(queue_.begin());
    }
    try {
      if (!job) throw std::bad_function_call();
      job();
    } catch (...) {
      // Jobs report their own failures; one that escapes affects only itself.
    }
  }
}
