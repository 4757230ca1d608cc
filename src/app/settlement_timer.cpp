/*
 * Parses the back-off setting and runs the retry loop: a detached thread sleeps, asks tick whether
 * entries wait, queues a pass and doubles its delay while they do, and returns to the first delay
 * once none wait.
 */
#include "app/settlement_timer.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

SettlementBackoff settlementBackoffFrom(const std::string& text) {
  SettlementBackoff backoff;
  const auto comma = text.find(',');
  if (comma == std::string::npos) return backoff;
  char* end = nullptr;
  const long long first = std::strtoll(text.c_str(), &end, 10);
  // The first number must end exactly at the comma, so "30x,60" keeps the defaults.
  if (end != text.c_str() + comma) return backoff;
  const char* rest = text.c_str() + comma + 1;
  const long long longest = std::strtoll(rest, &end, 10);
  // "100,50", "0,50" and "100," keep the defaults; "100,400" waits 100 ms, then 200, 400, 400.
  if (*rest == '\0' || *end != '\0' || first <= 0 || longest < first) return backoff;
  return {std::chrono::milliseconds(first), std::chrono::milliseconds(longest)};
}

SettlementTimer::SettlementTimer(SettlementBackoff backoff, std::function<bool()> pending,
                                 std::function<void()> queuePass)
    : backoff_(backoff), pending_(std::move(pending)), queuePass_(std::move(queuePass)) {}

std::chrono::milliseconds SettlementTimer::tick(std::chrono::milliseconds waited) {
  bool waiting = false;
  try {
    waiting = pending_();
  } catch (...) {
    // An unreadable journal now may read again at the next wake-up.
    waiting = true;
  }
  if (!waiting) return backoff_.first;
  queuePass_();
  return std::min(waited * 2, backoff_.longest);
}

void SettlementTimer::start() {
  std::thread([this] {
    auto delay = backoff_.first;
    for (;;) {
      std::this_thread::sleep_for(delay);
      delay = tick(delay);
    }
  }).detach();
}
