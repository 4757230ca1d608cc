/*
 * Tests the Russian byte-count formatter, which uses decimal units up to gigabytes and shows one
 * decimal only below 100. It also tests `asU64`, which turns a JSON value into an unsigned count
 * and gives 0 for anything that is not a representable non-negative number.
 */
#include "platform/byte_count.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

TEST(FormatByteCount, ScalesByThousandsWithOneDecimalBelowAHundred) {
  struct Case {
    uint64_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "0 байт"},
      {1, "1 байт"},
      {999, "999 байт"},
      {1000, "1.0 КБ"},
      {1500, "1.5 КБ"},
      // 999.999 stays below 1000 and, being 100 or more, has no decimals.
      {999999, "1000 КБ"},
      {1048576, "1.0 МБ"},
      {24000512, "24.0 МБ"},
      {250000000, "250 МБ"},
      {1234567890, "1.2 ГБ"},
      // Gigabytes are the largest unit.
      {5000000000000, "5000 ГБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(AsU64, TakesNumbersAndGivesZeroForTheRest) {
  struct Case {
    JSON value;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {JSON(uint64_t{18446744073709551615u}), 18446744073709551615u},
      {JSON(int64_t{42}), 42},
      {JSON(int64_t{-5}), 0},
      {JSON(3.9), 3},
      {JSON(-0.5), 0},
      {JSON(1e30), 0},
      {JSON(std::numeric_limits<double>::quiet_NaN()), 0},
      {JSON("123"), 0},
      {JSON(true), 0},
      {JSON(), 0},
      {JSON::array({1}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(asU64(c.value), c.expected) << c.value.dump();
}

}  // namespace
