#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The single background thread for long operations: jobs run one at a time,
// in posting order. A job that throws is discarded and the next one runs.
class Worker {
 public:
  using Job = std::function<void()>;

  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Appends a job; callable from any thread, never runs the job itself.
  void post(Job job);

 private:
  void loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::vector<Job> queue_;
  bool stopping_ = false;
};
