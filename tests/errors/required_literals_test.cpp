#include "errors/required_literals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Literals = std::optional<std::vector<std::string>>;

TEST(RequiredLiterals, OneRunPerAlternativeOrNothing) {
  struct Case {
    std::string pattern;
    Literals expected;
  };
  const std::vector<Case> cases = {
      {"Session Expired", std::vector<std::string>{"session expired"}},
      {"zip_open|failed to open ipa", std::vector<std::string>{"zip_open", "failed to open ipa"}},
      // Optional atoms and groups end a run; the longest run is kept.
      {"mkdir .*access is denied", std::vector<std::string>{"access is denied"}},
      {"coordinated (app )?install .*exist|code=46",
       std::vector<std::string>{"coordinated ", "code=46"}},
      {"password[- ]?protected", std::vector<std::string>{"protected"}},
      {"abcx?yz", std::vector<std::string>{"abc"}},
      {"ab+cd", std::vector<std::string>{"ab"}},
      {"abc{2}de", std::vector<std::string>{"ab"}},
      // Escaped punctuation is plain text; letter escapes are not.
      {"\\.ipatool.*(access|permission)", std::vector<std::string>{".ipatool"}},
      {"\\brsd\\b", std::vector<std::string>{"rsd"}},
      {"wrote only \\d+ of", std::vector<std::string>{"wrote only "}},
      {"tab\\there", std::vector<std::string>{"here"}},
      // An alternation inside a group is not split.
      {"device is (pass ?code )?locked|is locked",
       std::vector<std::string>{"device is ", "is locked"}},
      {"[|]x|y", std::vector<std::string>{"x", "y"}},
      // Some alternative needs no text at all, or the pattern is not understood.
      {"a|\\d+", std::nullopt},
      {".*", std::nullopt},
      {"x?", std::nullopt},
      {"(unclosed", std::nullopt},
      {"[open", std::nullopt},
      {"a{2", std::nullopt},
      {"*a", std::nullopt},
      {"a\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(requiredLiterals(c.pattern), c.expected) << c.pattern;
}

}  // namespace
