#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env_var.h"
#include "platform/line_splitter.h"
#include "platform/utf8_clean.h"

namespace {

TEST(Utf8Clean, KeepsOnlyWellFormedSequences) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii\n", "plain ascii\n"},
      {"\x41\xC3\x28\x42", "\x41\x28\x42"},  // bad continuation: lead dropped
      {"\x41\xE2\x82", "\x41"},              // truncated tail ends the text
      {"\xE2\x82\x41\x42", "AB"},            // lead and stray byte dropped
      {"A\xF0\x9F\x98", "A"},                // four-byte form cut short
      {"Привет", "Привет"},                  // two-byte Cyrillic
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x80\xBF"
       "A",
       "A"},  // stray continuation bytes
      {"\xC0\xAF"
       "A\xC1\xBF",
       "A"},                       // C0/C1 never lead
      {"\xF5\x80\x80\x80Z", "Z"},  // F5..FF never lead
      {"\xE0\x9F\xBF"
       "A",
       "A"},  // overlong three-byte form
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xF0\x8F\xBF\xBF"
       "A",
       "A"},  // overlong four-byte form
      {"\xF4\x90\x80\x80"
       "A",
       "A"},  // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // encoded surrogate passes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Clean(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(LineSplitter, EmitsCompletedDistinctLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> outputs;  // one per chunk
    std::string pending;
  };
  const std::vector<Case> cases = {
      {{"PROGRESS:5\r\nPROGRESS:5\nabc", "\n"}, {"Загрузка IPA: 5%\n", "abc\n"}, ""},
      {{"PROGRESS:1000\n"}, {"PROGRESS:1000\n"}, ""},
      {{"PROGRESS:250\nPROGRESS:0\nPROGRESS:007\n"},
       {"Загрузка IPA: 100%\nЗагрузка IPA: 0%\nЗагрузка IPA: 7%\n"},
       ""},
      {{"PROGRESS:\nPROGRESS:1a\n PROGRESS:1\n"}, {"PROGRESS:\nPROGRESS:1a\n PROGRESS:1\n"}, ""},
      {{"a\n\n\r\nb\n"}, {"a\nb\n"}, ""},  // empty lines dropped
      {{"x\r\r\n"}, {"x\r\n"}, ""},        // only one "\r" removed
      {{"a\rb"}, {""}, "a\rb"},            // lone "\r" is no break
      {{"dup\n", "dup\n", "other\n", "dup\n"}, {"dup\n", "", "other\n", "dup\n"}, ""},
      {{"par", "tial", " line\nnext"}, {"", "", "partial line\n"}, "next"},
      {{"no newline ever"}, {""}, "no newline ever"},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(splitter.feed(c.chunks[i]), c.outputs[i]) << "chunk " << i << ": " << c.chunks[i];
    }
    EXPECT_EQ(splitter.pending, c.pending);
  }
}

// A tool that redraws its progress with "\r" and never prints "\n": the
// tail stays bounded, keeps its most recent text, and a line that finally
// ends is still emitted from that text.
TEST(LineSplitter, KeepsAnEndlessLineBounded) {
  LineSplitter splitter;
  std::string redraw;
  for (int i = 0; i < 20000; ++i) {
    redraw = "\r" + std::to_string(i) + " ▓▓▓▓▓▓▓▓▓▓▓▓ ";
    EXPECT_EQ(splitter.feed(redraw), "");
  }
  EXPECT_LE(splitter.pending.size(), LineSplitter::kPendingLimit);
  EXPECT_GE(splitter.pending.size(), LineSplitter::kPendingLimit - 3);
  EXPECT_EQ(splitter.pending.substr(splitter.pending.size() - redraw.size()), redraw);
  EXPECT_NE(static_cast<unsigned char>(splitter.pending[0]) & 0xC0, 0x80u)
      << "the kept tail starts on a character";
  const std::string line = splitter.feed("done\n");
  EXPECT_EQ(line.substr(line.size() - 6), " done\n");
  EXPECT_EQ(splitter.pending, "");
}

TEST(EnvVar, ReadsTheApplicationsEnvironment) {
  ::setenv("ZZ_ENV_VAR_PROBE", "value=with=eq", 1);
  EXPECT_EQ(envVar("ZZ_ENV_VAR_PROBE"), "value=with=eq");
  ::unsetenv("ZZ_ENV_VAR_PROBE");
  EXPECT_EQ(envVar("ZZ_ENV_VAR_PROBE"), "");
}

}  // namespace
