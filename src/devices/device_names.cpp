/*
 * Keeps one entry per UDID in a map: cached answers from it, remember writes what a read gave,
 * keepOnly drops detached phones, and retryDue scans for unnamed entries whose retry time has
 * passed. Callers pass the time in, so the class reads no clock of its own.
 */
#include "devices/device_names.h"

#include <algorithm>
#include <set>

DeviceNames::DeviceNames(int32_t retryFirstMs, int32_t retryMaxMs)
    : retryFirst_(retryFirstMs), retryMax_(retryMaxMs) {}

std::optional<std::string> DeviceNames::cached(const std::string& udid, bool fresh,
                                               Clock::time_point now) const {
  auto it = entries_.find(udid);
  if (fresh || it == entries_.end()) return std::nullopt;
  // An empty name is handed back as "" only until retryAt; after that the caller must read again.
  if (!it->second.name.empty() || now < it->second.retryAt) return it->second.name;
  return std::nullopt;
}

void DeviceNames::remember(const std::string& udid, const std::string& name, bool fresh,
                           Clock::time_point now) {
  Entry& entry = entries_[udid];
  entry.name = name;
  if (!name.empty()) {
    entry.pause = {};
    return;
  }
  // With 3000 and 60000, failed reads give pauses of 3000, 6000, 12000, 24000, 48000, then 60000
  // each time. A fresh read, or the first failure after a name was read, restarts at 3000.
  entry.pause =
      fresh || entry.pause.count() == 0 ? retryFirst_ : std::min(entry.pause * 2, retryMax_);
  entry.retryAt = now + entry.pause;
}

void DeviceNames::keepOnly(const std::vector<std::string>& udids) {
  const std::set<std::string> attached(udids.begin(), udids.end());
  std::erase_if(entries_, [&](const auto& entry) { return !attached.count(entry.first); });
}

bool DeviceNames::retryDue(Clock::time_point now) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry.second.name.empty() && now >= entry.second.retryAt;
  });
}
