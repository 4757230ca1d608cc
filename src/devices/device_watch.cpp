/*
 * Chooses for each timer tick between a full listing, name reads and nothing. It decides from the
 * listener's change flag and running state, the time of the last listing and the name cache's
 * retry schedule. listed and name update that shared state under mutex_, and the first nextTick
 * starts the listener.
 */
#include "devices/device_watch.h"

#include "devices/devices.h"

DeviceWatch::DeviceWatch(Devices& devices, Timing timing)
    : devices_(devices),
      timing_(timing),
      listener_(devices, timing.listener),
      names_(timing.nameRetryFirstMs, timing.nameRetryMaxMs) {}

DeviceWatch::Tick DeviceWatch::nextTick() {
  if (forcePolling) return Tick::kList;
  listener_.start();
  const bool changed = listener_.takeChange();
  // takeChange clears the flag, so each change makes one tick list. A listener that is not running
  // makes every tick list.
  if (changed || !listener_.running()) return Tick::kList;
  const Clock::time_point at = now();
  std::lock_guard lock(mutex_);
  // A listing is due until the first one, and again once safetyNetMs has passed since the last.
  if (!listedOnce_ || at - lastList_ >= std::chrono::milliseconds(timing_.safetyNetMs))
    return Tick::kList;
  return names_.retryDue(at) ? Tick::kNames : Tick::kNothing;
}

void DeviceWatch::listed(const std::vector<std::string>& udids) {
  std::lock_guard lock(mutex_);
  lastList_ = now();
  listedOnce_ = true;
  names_.keepOnly(udids);
}

std::string DeviceWatch::name(const std::string& udid, bool fresh) {
  if (forcePolling) return devices_.deviceName(udid);
  {
    std::lock_guard lock(mutex_);
    if (std::optional<std::string> known = names_.cached(udid, fresh, now())) return *known;
  }
  // Read outside the lock: a name takes up to the tools' time-outs.
  const std::string name = devices_.deviceName(udid);
  std::lock_guard lock(mutex_);
  // An empty name is recorded too, which schedules its next retry.
  names_.remember(udid, name, fresh, now());
  return name;
}
