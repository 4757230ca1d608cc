// The tool-output patterns are ECMAScript; reFind runs them on the C
// library's POSIX engine. Each pattern and text here must give the answer
// std::regex gives.
#include "errors/posix_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "errors/tool_output.h"

namespace {

// Gives the reference answer: std::regex in ECMAScript mode, ignoring case and matching anywhere
// in the text. For the cases to agree, reFind must also ignore case, as "Session EXPIRED" against
// "session expired" shows.
bool ecmaFinds(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern, std::regex::ECMAScript | std::regex::icase));
}

// The patterns cover alternation, bounded repeats, negated classes, anchors, \b, \d, \s and \w
// with their capital forms, and escaped punctuation. The last two patterns exist only to exercise
// escapes.
const std::vector<std::string>& patterns() {
  static const std::vector<std::string> list = {
      "session expired",
      "copying .*done",
      "installing '[^']+'|copying .*done",
      "store-front[^,]{0,20}null",
      "install:\\s*complete|application installed|\\bcomplete\\b",
      "afc \\w+ error|afc error|wrote only \\d+ of \\d+",
      "\\.ipatool.*(access is denied|permission denied)",
      "password[- ]?protected|device is (pass ?code )?locked",
      "\\brsd\\b|ios ?17",
      "(^|\\n)\\s*error:\\s",
      "^\\s*enter (password|2fa code):[\\s*\xE2\x80\xA2]*$",
      R"re("level"\s*:\s*"(error|fatal)"|level=(error|fatal))re",
      "spawn .* (ENOENT|EACCES|EPERM)",
      "a\\Db\\Sc\\Wd\\Be",
      "tab\\there|cr\\r|\\(paren\\)|\\$5|1\\+1|a\\/b",
  };
  return list;
}

// Several texts are near-misses: "incomplete" against \bcomplete\b, "pairsdx" against \brsd\b, and
// line breaks or carriage returns between words that a pattern spans. The last text is built with
// an explicit length of 21 (6 + 1 + 14), so the NUL and "after complete" after it stay in the
// string.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = {
      "",
      "Session EXPIRED",
      "copying file... DONE",
      "copying file...\ndone",
      "copying file...\rdone",
      "Installing 'Telegram' 40%",
      "installing ''",
      "invalid response: store-front: null",
      "store-front\nabc null",
      "store-front 123456789012345678901 null",
      "install: complete",
      "incomplete",
      "the install completed",
      "AFC write error",
      "wrote only 12 of 40",
      "wrote only x of 40",
      "C:/Users/a/.ipatool/x: Access is denied",
      "device is passcode locked",
      "Password-Protected",
      "rsd",
      "pairsdx",
      "iOS17 tunnel",
      "line\n  Error: boom",
      "Error: first",
      "noterror: x",
      "Enter password: \xE2\x80\xA2\xE2\x80\xA2 *",
      "enter 2fa code:",
      " Enter password: abc",
      "{\"level\" : \"Fatal\"}",
      "level=error msg=x",
      "spawn /x/ipatool ENOENT",
      "a-b c d e",
      "a1b c!d e",
      "tab\there cr\r (paren) $5 1+1 a/b",
      std::string("before\0after complete", 21),
  };
  return list;
}

TEST(PosixPattern, SameAnswerAsTheEcmaScriptEngine) {
  for (const std::string& pattern : patterns()) {
    // ASSERT ends the whole test at the first pattern that does not translate, so no comparisons
    // run for it or for any later pattern.
    ASSERT_TRUE(toPosixExtended(pattern).has_value()) << pattern;
    for (const std::string& text : texts())
      EXPECT_EQ(reFind(text, pattern), ecmaFinds(text, pattern))
          << "pattern " << pattern << " on " << text;
  }
}

// Cleaned output is first searched for the plain text a pattern needs: the
// answer must be the one the engine alone gives.
TEST(PosixPattern, TheLiteralPrefilterChangesNoAnswer) {
  // The two calls differ only in the overload taken, over the same text and pattern. The texts
  // include a NUL and line breaks, where a plain-text search and the engine could part.
  for (const std::string& pattern : patterns())
    for (const std::string& text : texts())
      EXPECT_EQ(reFind(SanitizedOutput::ofClean(text), pattern), reFind(text, pattern))
          << "pattern " << pattern << " on " << text;
}

// None of these is in the translated subset: a non-capturing group, a backreference, a hex escape,
// a POSIX class, brackets holding ], or an unclosed group or bracket. Each must give false, even
// though "a]A(a)a" holds text that several of them would match under std::regex.
TEST(PosixPattern, OutsideTheSubsetFindsNothing) {
  for (const std::string pattern :
       {"(?:a)", "(a)\\1", "\\x41", "[[:alpha:]]", "[]a]", "[a\\]]", "(unclosed", "[open"}) {
    EXPECT_FALSE(reFind("a]A(a)a", pattern)) << pattern;
  }
}

}  // namespace
