#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device_listener.h"
#include "devices/device_names.h"

class Devices;

// Decides what each tick of the device timer costs. While the go-ios
// listener runs, a tick starts the tools only after an attach or detach, a
// due name retry, or once a minute as a safety net; without it (no go-ios,
// one without `listen`, a listener that died) every tick lists as before.
struct DeviceWatchTiming {
  int32_t safetyNetMs = 60000;
  int32_t nameRetryFirstMs = 3000;
  int32_t nameRetryMaxMs = 60000;
  DeviceListenerTiming listener{};
};

class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Timing = DeviceWatchTiming;

  // What a timer tick should do.
  enum class Tick {
    kNothing,  // no tool is started
    kNames,    // read the names that are due, keep the list
    kList,     // the full listing
  };

  explicit DeviceWatch(Devices& devices, Timing timing = {});

  // Polls every tick and reads every name each time, as without a watch.
  // Set once at start-up, before the first tick.
  bool forcePolling = false;
  // The clock; tests move it by hand.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  // Worker: starts the listener on first use and says what this tick does.
  Tick nextTick();
  // A full listing found these UDIDs.
  void listed(const std::vector<std::string>& udids);
  // The name of udid as DeviceNames gives it; fresh on an explicit refresh.
  std::string name(const std::string& udid, bool fresh);
  // Ends the listener; any thread, never waits.
  void stop() { listener_.stop(); }
  // Joins the listener's thread if it has ended; before the process exits.
  void reapListener() { listener_.reap(); }

 private:
  Devices& devices_;
  const Timing timing_;
  DeviceListener listener_;
  std::mutex mutex_;  // guards names_ and lastList_
  DeviceNames names_;
  Clock::time_point lastList_{};
  bool listedOnce_ = false;
};
