#pragma once

#include "apple/toolchain.h"
#include "backend/store.h"

// The Apple ID session driven through ipatool.
class AppleSession {
 public:
  AppleSession(Toolchain& toolchain, Store& store) : toolchain_(toolchain), store_(store) {}
  void cancel() {}

 private:
  [[maybe_unused]] Toolchain& toolchain_;
  [[maybe_unused]] Store& store_;
};
