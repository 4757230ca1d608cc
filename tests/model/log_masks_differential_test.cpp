// The hand-written masking passes against std::regex_replace with the
// patterns they stand for, on short texts built from the pieces that make
// the patterns match, nearly match, or stop: any disagreement is a fault in
// a matcher's scan (a skipped start, a wrong boundary, a greedy back-off).
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "model/log_redaction.h"

namespace {

// Pieces hit each pattern's character classes, its keywords in mixed case, and the separators that
// end a match. Two adjacent 16-letter runs make exactly 32 characters, the long-token threshold.
// "123456" feeds the six-digit code check.
const std::vector<std::string> kPieces = {"a",
                                          "Z",
                                          "7",
                                          "123456",
                                          "@",
                                          ".",
                                          "..",
                                          "+",
                                          "/",
                                          "_",
                                          "=",
                                          "-",
                                          " ",
                                          "\"",
                                          ":",
                                          "?",
                                          "\t",
                                          "\n",
                                          "h",
                                          "http",
                                          "https://",
                                          "http://",
                                          "x.yz",
                                          "password",
                                          "PassWord",
                                          "token",
                                          "Cookie",
                                          "dsid",
                                          "authorization",
                                          "passphrase",
                                          "AAAAAAAAAAAAAAAA",
                                          "b.c",
                                          "\xE2\x80\xA2"};

// Between 0 and 24 pieces inclusive are joined, so empty texts occur too. A fixed seed replays the
// same sequence on every run.
std::string randomText(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> count(0, 24);
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (size_t n = count(rng); n > 0; --n) out += kPieces[pick(rng)];
  return out;
}

// Pairs a hand-written pass with the regex and `regex_replace` format string it must equal; `$1`
// and `$2` in `replacement` refer to the pattern's groups.
struct Pass {
  const char* name;
  std::string (*ours)(const std::string&);
  std::regex pattern;
  std::string replacement;
};

// The email and secret patterns are case-insensitive, and the URL and long-token ones are not.
// `regex_replace` with default flags replaces every non-overlapping match left to right and copies
// everything else, which is the behaviour each pass must reproduce.
std::vector<Pass> passes() {
  const std::string m = kMask6;
  const std::string bullets3 = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";
  const auto icase = std::regex::ECMAScript | std::regex::icase;
  return {
      {"maskEmails", maskEmails, std::regex(R"re([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})re", icase),
       bullets3 + "@" + bullets3},
      {"maskSecretValues", maskSecretValues,
       std::regex(R"re((password|token|cookie|authorization|dsid|passphrase)([=: ]+)"?[^"\s]+)re",
                  icase),
       "$1$2" + m},
      {"maskUrlQueries", maskUrlQueries, std::regex(R"re((https?:\/\/[^\s?"]+)\?[^\s"]+)re"),
       "$1?" + m},
      {"maskLongTokens", maskLongTokens, std::regex(R"re(\b[A-Za-z0-9+/_=-]{32,}\b)re"), m},
  };
}

// Every pass runs on each of 3000 texts. ASSERT stops at the first disagreement, so the failure
// output names one pass and one text.
TEST(LogMasks, EachPassAgreesWithItsPatternOnRandomTexts) {
  std::mt19937 rng(20261213);
  const std::vector<Pass> all = passes();
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng);
    for (const Pass& pass : all)
      ASSERT_EQ(pass.ours(text), std::regex_replace(text, pass.pattern, pass.replacement))
          << pass.name << " on \"" << text << "\"";
  }
}

// Seven-digit runs and digits joined to letters or underscores must stay, because `\b` needs a
// non-word character or an edge on both sides.
TEST(LogMasks, SixDigitCodesAgreeWithTheirPatternOnRandomTexts) {
  // redactText runs on terminal-clean text; these pieces have nothing to clean.
  std::mt19937 rng(7);
  const std::regex code(R"re(\b\d{6}\b)re");
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng);
    ASSERT_EQ(redactText(text), std::regex_replace(text, code, std::string(kMask6)))
        << "on \"" << text << "\"";
  }
}

}  // namespace
