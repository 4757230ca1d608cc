#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// iPhone names read once per attachment. A name that could not be read (a
// locked or not yet trusted phone) is asked for again after a pause that
// doubles each time, up to a cap, rather than on every refresh.
class DeviceNames {
 public:
  using Clock = std::chrono::steady_clock;

  DeviceNames(int32_t retryFirstMs, int32_t retryMaxMs);

  // The name to show for udid without reading it: the one read before, or
  // "" while its retry waits (the caller shows its label). Nothing when it
  // is to be read now: fresh is set, the UDID is new, or its retry is due.
  std::optional<std::string> cached(const std::string& udid, bool fresh,
                                    Clock::time_point now) const;
  // What reading the name gave; "" schedules the next retry, a pause
  // longer than the last unless fresh.
  void remember(const std::string& udid, const std::string& name, bool fresh,
                Clock::time_point now);
  // Forgets the phones no longer attached, so a phone plugged in again is
  // named again.
  void keepOnly(const std::vector<std::string>& udids);
  // Some unnamed phone's retry is due.
  bool retryDue(Clock::time_point now) const;

 private:
  struct Entry {
    std::string name;
    std::chrono::milliseconds pause{0};
    Clock::time_point retryAt;
  };

  std::chrono::milliseconds retryFirst_;
  std::chrono::milliseconds retryMax_;
  std::map<std::string, Entry> entries_;
};
