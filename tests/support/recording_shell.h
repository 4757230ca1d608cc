#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/page_shell.h"
#include "platform/json.h"

// A PageShell for tests: runs main-loop work inline and records every
// message delivered to the page.
class RecordingShell final : public PageShell {
 public:
  void runOnMain(std::function<void()> fn) override {
    std::lock_guard lock(mainMutex_);  // one "main thread" at a time
    fn();
  }
  void deliverToPage(const std::string& jsonText) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(JSON::parse(jsonText));
    }
    changed_.notify_all();
  }
  void terminate() override { ++terminations; }

  std::vector<JSON> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<JSON> replies() const {
    std::vector<JSON> out;
    for (const JSON& m : messages())
      if (m.value("type", "") == "rpc") out.push_back(m);
    return out;
  }
  // Waits until a reply with the id arrives; null after the timeout.
  JSON waitReply(long long id, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    JSON found;
    changed_.wait_for(lock, timeout, [&] {
      for (const JSON& m : messages_)
        if (m.value("type", "") == "rpc" && m.value("id", -1LL) == id) {
          found = m;
          return true;
        }
      return false;
    });
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

  int terminations = 0;

 private:
  std::mutex mainMutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JSON> messages_;
};
