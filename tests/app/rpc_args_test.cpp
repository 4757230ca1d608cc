/*
 * Pins how RPC argument arrays are read by position: a missing index or a non-array gives null,
 * and the string and integer readers turn any JSON value into a result with fixed fallbacks.
 */
#include "app/rpc_args.h"

#include <gtest/gtest.h>

TEST(RpcArgs, ArgAtAndArgString) {
  // The largest unsigned 64-bit value sits at index 3 and is expected to read back as "-1", while
  // null, bool, object and array all read as "".
  const JSON args = JSON::parse(R"(["s", 42, -7, 18446744073709551615, 1.5, null, true, {}, []])");
  EXPECT_EQ(argAt(args, 0), "s");
  EXPECT_TRUE(argAt(args, 99).is_null());
  EXPECT_TRUE(argAt(JSON::object(), 0).is_null());
  const std::vector<std::string> expected = {"s", "42", "-7", "-1", "1.5", "", "", "", ""};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(argString(args, i), expected[i]) << i;
  EXPECT_EQ(argString(args, 100), "");
  EXPECT_EQ(jsonString(JSON("x")), "x");
}

TEST(RpcArgs, ArgInt) {
  struct Case {
    JSON value;
    int expected;
  };
  // Strings take a leading signed number after spaces, floats truncate toward zero, and anything
  // outside int range, like "99999999999", gives 0.
  const std::vector<Case> cases = {
      {500, 500},
      {"500", 500},
      {"  -12abc", -12},
      {"+7", 7},
      {"abc", 0},
      {"", 0},
      {"99999999999", 0},
      {2.9, 2},
      {-2.9, -2},
      {nullptr, 0},
      {true, 0},
      {JSON::array(), 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648},
  };
  for (const Case& c : cases) EXPECT_EQ(argInt(JSON::array({c.value}), 0), c.expected) << c.value;
  EXPECT_EQ(argInt(JSON::array(), 0), 0);
}
