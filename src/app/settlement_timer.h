#pragma once

#include <chrono>
#include <functional>
#include <string>

// How long the settlement journal's entries wait between passes of their
// own: the first pass after `first`, then each wait doubled up to
// `longest`; back to `first` once nothing waits.
struct SettlementBackoff {
  std::chrono::milliseconds first{30000};
  std::chrono::milliseconds longest{600000};
};

// "first_ms,longest_ms" (the tests' ZEZADUV58_SETTLEMENT_RETRY_MS); the
// defaults for anything else.
SettlementBackoff settlementBackoffFrom(const std::string& text);

// Settles waiting entries even when the user does nothing: while entries
// wait, a pass is queued after each back-off delay.
class SettlementTimer {
 public:
  // pending: whether entries wait; queuePass: queues one settlement pass.
  SettlementTimer(SettlementBackoff backoff, std::function<bool()> pending,
                  std::function<void()> queuePass);

  // One wake-up after waiting `waited`: queues a pass when entries wait.
  // Returns how long to wait next.
  std::chrono::milliseconds tick(std::chrono::milliseconds waited);

  // A thread of its own that lives as long as the process.
  void start();

 private:
  const SettlementBackoff backoff_;
  const std::function<bool()> pending_;
  const std::function<void()> queuePass_;
};
