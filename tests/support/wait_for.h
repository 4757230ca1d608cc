#pragma once

#include <chrono>
#include <thread>

// Polls done every step until it answers true (true) or limit has passed
// (false).
template <typename F>
bool waitFor(F done, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}
