/*
 * Table tests for the text helpers that clean terminal output, mask secrets in log text, mask
 * six-digit codes, pull and collapse customer messages, and decide whether a message is shown to
 * the user. Each table is a list of input and expected output run through `expectAll`, which names
 * the failing input. Several rows are near misses that must pass through unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/terminal_output.h"
#include "model/user_facing.h"

namespace {

const std::string M = kMask6;  // six bullets

struct Case {
  std::string in;
  std::string out;
};

// `fn` must take a `const std::string&` and return the transformed text; every row runs even after
// a failure.
void expectAll(const std::vector<Case>& cases, std::string (*fn)(const std::string&)) {
  for (const Case& c : cases) EXPECT_EQ(fn(c.in), c.out) << "input: " << c.in;
}

}  // namespace

TEST(TextHelpers, SanitizeTerminalOutput) {
  expectAll(
      {
          {"a\r\nb", "a\nb"},
          {"a\rb", "a\nb"},
          {"a\r", "a\n"},
          {"\r\r\n", "\n\n"},
          {"user\\@host", "user@host"},
          {"\\x", "\\x"},
          {"\x1B[1;31mred\x1B[0m", "red"},
          {"\x1B[?25l", ""},
          {"\x1B[2 q", ""},
          {"end\x1B", "end\x1B"},
          {"\x1B[12", "\x1B[12"},
          {"\x1B[1\x01x", "\x1B[1\x01x"},
          {"\x1B(B", "\x1B(B"},
          {"", ""},
      },
      sanitizeTerminalOutput);
}

TEST(TextHelpers, SanitizeLogMasksSecrets) {
  expectAll(
      {
          {"mail john.doe+x@mail.example.com now", "mail •••@••• now"},
          {"a@b.c", "a@b.c"},
          {"a@b.com.x1", "•••@•••.x1"},
          {"x@y@z.io", "x@•••@•••"},
          {"password: hunter2 ok", "password: " + M + " ok"},
          {"PASSWORD=\"hunter 2\"", "PASSWORD=" + M + " 2\""},
          {"token=abc&x=1", "token=" + M},
          {"Authorization: Bearer abc", "Authorization: " + M + " abc"},
          {"passphrase:=:", "passphrase:=" + M},
          {"password:", "password:"},
          {"see https://h.example/p?a=1&b=2 end", "see https://h.example/p?" + M + " end"},
          {"http://h/p?", "http://h/p?"},
          {"\"http://h?q\"", "\"http://h?" + M + "\""},
          {std::string(32, 'A'), M},
          {std::string(31, 'A'), std::string(31, 'A')},
          {"id " + std::string(40, 'z') + "/", "id " + M + "/"},
          {"no secrets here", "no secrets here"},
      },
      sanitizeLog);
}

// Both inputs are 300000 bytes, long enough to overflow a recursive matcher; the results must
// still be a single mask.
TEST(TextHelpers, SanitizeLogHandlesLongInputWithoutDeepRecursion) {
  const std::string longToken(300000, 'k');
  EXPECT_EQ(sanitizeLog(longToken), M);
  const std::string longValue = "password=" + std::string(300000, 'v');
  EXPECT_EQ(sanitizeLog(longValue), "password=" + M);
}

TEST(TextHelpers, RedactTextMasksSixDigitCodes) {
  expectAll(
      {
          {"code 123456 sent", "code " + M + " sent"},
          {"1234567", "1234567"},
          {"12345", "12345"},
          {"a123456", "a123456"},
          {"123456-654321", M + "-" + M},
          {"\x1B[1m123456\r\n", M + "\n"},
      },
      redactText);
}

TEST(TextHelpers, CustomerMessageAndCollapseMetadata) {
  expectAll(
      {
          {R"(x "CustomerMessage" : "  Нет в продаже " y)", "Нет в продаже"},
          {R"("CustomerMessage":"")", ""},
          {R"("CustomerMessage": "a)", ""},
          {R"("CustomerMessage"="a")", ""},
          {"nothing", ""},
      },
      customerMessage);
  expectAll(
      {
          {"plain \t text ", "plain \t text "},
          {"error: bad \t metadata={\"CustomerMessage\": \"Нельзя\"}", "error: bad (Нельзя)"},
          {"error metadata={x}", "error"},
      },
      collapseMetadata);
}

TEST(TextHelpers, CyrillicAndUserFacing) {
  // Ё and ё lie outside the contiguous а–я block, so they are checked separately.
  EXPECT_TRUE(hasCyrillic("\xD0\x81"));  // Ё
  EXPECT_TRUE(hasCyrillic("\xD1\x91"));  // ё
  EXPECT_TRUE(hasCyrillic("я"));
  EXPECT_FALSE(hasCyrillic("hello"));
  // A lone lead byte is not a complete character and does not count.
  EXPECT_FALSE(hasCyrillic("\xD0"));
  EXPECT_FALSE(hasCyrillic("Ω"));  // Greek, not Russian
  // Cyrillic text is shown trimmed; anything else, empty or blank gives the fallback.
  EXPECT_EQ(userFacing("  Ошибка сети \n", "fb"), "Ошибка сети");
  EXPECT_EQ(userFacing("network error", "fb"), "fb");
  EXPECT_EQ(userFacing("", "fb"), "fb");
  EXPECT_EQ(userFacing(" \t ", "fb"), "fb");
}
