#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class Devices;

struct DeviceListenerTiming {
  // Pause before the first restart; doubled per quick end, up to the cap.
  int32_t restartFirstMs = 3000;
  int32_t restartMaxMs = 60000;
};

// go-ios `ios listen` run as a child of ours on a thread of its own: it
// prints a line whenever an iPhone is attached or detached, so the idle
// application need not start the device tools to find out. When the child
// cannot start or ends, it is started again after a growing pause.
class DeviceListener {
 public:
  using Timing = DeviceListenerTiming;

  DeviceListener(Devices& devices, Timing timing);
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  // Starts the watching thread once; later calls do nothing. Any thread.
  void start();
  // Ends the child and the thread soon; never waits. Any thread.
  void stop();
  // After stop: joins the thread once it has ended (waiting briefly), so
  // that the process exits with no thread left behind. Any thread.
  void reap();
  // The child is running and has printed nothing that ended it.
  bool running() const { return running_; }
  // Whether a device came or went since the last call. Starting or ending
  // the child counts as a change, since anything may have moved meanwhile.
  bool takeChange() { return changed_.exchange(false); }

 private:
  void loop();
  void feed(std::string_view chunk);
  // Sleeps for ms unless stopped; false when stopped.
  bool pause(int32_t ms);

  Devices& devices_;
  const Timing timing_;
  std::mutex threadMutex_;  // guards thread_
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::once_flag started_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> running_{false};
  std::atomic<bool> changed_{false};
  std::mutex waitMutex_;
  std::condition_variable wake_;
  // The line being read, on the listener thread only; capped.
  std::string line_;
  bool lineTooLong_ = false;
};

// A line of `ios listen` output that reports an iPhone attached, detached
// or paired (a JSON object with such a "MessageType"); log lines and
// anything else are not.
bool isDeviceEvent(std::string_view line);
