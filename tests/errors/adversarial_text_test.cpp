// Every helper that reads tool output or log text, on a megabyte of input
// made to hurt. Each must come back (no stack overflow, nothing quadratic:
// that would run into the test's time-out) with a sane result. How long each
// takes is measured by bench/errors.
#include "tests/errors/adversarial_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AdversarialText, EveryHelperCopesWithAMegabyte) {
  for (const adversarial::Input& input : adversarial::inputs()) {
    for (const adversarial::Helper& helper : adversarial::helpers()) {
      // Texts never grow by more than their masks.
      EXPECT_LE(helper.run(input.text), 4 * input.text.size())
          << helper.name << " on " << input.name;
    }
  }
}

}  // namespace
