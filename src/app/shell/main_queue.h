#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Hands functions from any thread to the GLib main loop, in order. The
// queue lives in our own mutex and a wakeup descriptor that the main loop
// watches, so no GLib object is created or freed off the main thread.
class MainQueue {
 public:
  // Attaches to the default main context; call on the main thread.
  MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> fn);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  int wakeFd_ = -1;
};
