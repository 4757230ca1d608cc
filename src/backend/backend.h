#pragma once

#include <string>

#include "backend/store.h"

// Client of the service's API.
class Backend {
 public:
  explicit Backend(Store& store) : store_(store) {}
  bool hasToken() const { return false; }

 private:
  [[maybe_unused]] Store& store_;
};
