#pragma once

#include <functional>
#include <string>

#include "platform/json.h"

class Backend;

// Application updates have no function on this platform; the two update
// channels still answer.
class Updater {
 public:
  explicit Updater(Backend& backend) : backend_(backend) {}

  JSON check() const;
  JSON install();
  bool readyToApply() const { return false; }

  // Event sink of the "update" channel; installed, never called here.
  std::function<void(const JSON&)> emit;

 private:
  [[maybe_unused]] Backend& backend_;
};
