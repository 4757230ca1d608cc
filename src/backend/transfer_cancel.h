#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// The cancel flag of the cloud upload. Each upload takes a fresh flag that
// it keeps for its whole run; a cancel request raises the flag of the
// latest upload. The two sides run on different threads.
class TransferCancel {
 public:
  std::shared_ptr<std::atomic<bool>> fresh() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    current_ = flag;
    return flag;
  }

  // Does nothing when no upload ever started.
  void raise() {
    std::lock_guard lock(mutex_);
    if (current_) *current_ = true;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<std::atomic<bool>> current_;
};
