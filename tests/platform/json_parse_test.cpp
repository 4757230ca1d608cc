/*
 * Checks that `parseJson` refuses input nested deeper than `kJsonDepthLimit` and unparsable text
 * by returning a discarded value instead of throwing. Every value it does accept must equal what
 * the library's own parser produces for the same text.
 */
#include "platform/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps the inner text in the given number of brackets on each side; for example, a depth of 2
// gives `[[1]]`.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(ParseJson, RefusesValuesNestedTooDeep) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // Two hundred nested objects; this case expects a refusal, so the limit is below 200 and objects
  // count toward depth the same as arrays.
  const std::string deepObject = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "{\"a\":";
    return s + "1" + std::string(200, '}');
  }();
  const Case cases[] = {
      {"plain object", R"({"channel":"app:version","args":[[1]]})", true},
      {"at the limit", nested(kJsonDepthLimit), true},
      {"one beyond", nested(kJsonDepthLimit + 1), false},
      {"100,000 arrays", nested(100000), false},
      {"objects too deep", deepObject, false},
      {"unclosed brackets", std::string(100000, '['), false},
      {"brackets inside strings", "\"" + std::string(1000, '[') + "\"", true},
      {"escaped quote inside a string", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"not json", "not json", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const JSON value = parseJson(c.text);
    EXPECT_EQ(!value.is_discarded(), c.parses) << c.name;
    if (c.parses) {
      // Comparing the dumps confirms that the accepted value matches what the library parser gives
      // for the same text.
      EXPECT_EQ(value.dump(), JSON::parse(c.text).dump()) << c.name;
    }
  }
}

}  // namespace
