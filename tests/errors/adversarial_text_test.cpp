// Every helper that reads tool output or log text, on a megabyte of input
// made to hurt: no line breaks, endless redraws, and near-matches of every
// pattern repeated. Each must come back (no stack overflow, nothing
// quadratic) with a sane result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/terminal_output.h"
#include "model/user_facing.h"
#include "platform/line_splitter.h"
#include "platform/utf8_clean.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;

std::string repeated(const std::string& unit) {
  std::string out;
  out.reserve(kMegabyte + unit.size());
  while (out.size() < kMegabyte) out += unit;
  return out;
}

struct Helper {
  const char* name;
  std::function<size_t(const std::string&)> run;  // answers a size to keep the call
};

const std::vector<Helper>& helpers() {
  static const std::vector<Helper> list = {
      {"sanitizeTerminalOutput",
       [](const std::string& t) { return sanitizeTerminalOutput(t).size(); }},
      {"sanitizeLog", [](const std::string& t) { return sanitizeLog(t).size(); }},
      {"redactText", [](const std::string& t) { return redactText(t).size(); }},
      {"customerMessage", [](const std::string& t) { return customerMessage(t).size(); }},
      {"collapseMetadata", [](const std::string& t) { return collapseMetadata(t).size(); }},
      {"hasCyrillic", [](const std::string& t) { return size_t(hasCyrillic(t)); }},
      {"userFacing", [](const std::string& t) { return userFacing(t, "x").size(); }},
      {"isToolCrash", [](const std::string& t) { return size_t(isToolCrash(t)); }},
      {"isTransientDownloadError",
       [](const std::string& t) { return size_t(isTransientDownloadError(t)); }},
      {"isAppleUnreachableError",
       [](const std::string& t) { return size_t(isAppleUnreachableError(t)); }},
      {"isInvalidZipError", [](const std::string& t) { return size_t(isInvalidZipError(t)); }},
      {"isLicenseRequiredError",
       [](const std::string& t) { return size_t(isLicenseRequiredError(t)); }},
      {"isAppUnavailableError",
       [](const std::string& t) { return size_t(isAppUnavailableError(t)); }},
      {"translateAppleMessage",
       [](const std::string& t) { return translateAppleMessage(t).size(); }},
      // friendlyToolError and friendlyLoginError run some thirty std::regex
      // searches over the whole text: about 10 s per megabyte, linear, so
      // they are left out here (the runner keeps at most 400 KB of output).
      {"crashMessage", [](const std::string& t) { return crashMessage(t).size(); }},
      {"utf8Clean", [](const std::string& t) { return utf8Clean(t).size(); }},
      {"LineSplitter",
       [](const std::string& t) {
         LineSplitter splitter;
         size_t out = 0;
         for (size_t at = 0; at < t.size(); at += 100)
           out += splitter.feed(std::string_view(t).substr(at, 100)).size();
         return out + splitter.pending.size();
       }},
  };
  return list;
}

TEST(AdversarialText, EveryHelperCopesWithAMegabyte) {
  struct Input {
    const char* name;
    std::string text;
  };
  const Input inputs[] = {
      {"one long line", repeated("a")},
      {"progress redrawn with \\r", repeated("\r 42% [=====>     ] 1.2 MB/s")},
      {"secret key words", repeated("password: token=")},
      {"near e-mail addresses", repeated("a@b")},
      {"e-mail domains without an end", "x@" + repeated("a.b")},
      {"URL queries", repeated("https://a?")},
      {"unfinished terminal codes", repeated("\x1b[0;1")},
      {"customer message openings", repeated("\"CustomerMessage\":\"")},
      {"metadata dump", "error metadata={" + repeated("{\"a\":[")},
      {"lead bytes of Cyrillic", repeated("\xD0")},
      {"digits", repeated("1234567")},
      {"token characters", repeated("A+/_=-")},
      {"lines of crash words", repeated("panic: goroutine\n")},
      {"invalid UTF-8", repeated("\xF4\x90\xC0\xE0\x80")},
  };
  for (const Input& input : inputs) {
    for (const Helper& helper : helpers()) {
      const auto start = std::chrono::steady_clock::now();
      const size_t size = helper.run(input.text);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      // Texts never grow by more than their masks; the bound on time only
      // catches work that grows with the square of the input (minutes).
      EXPECT_LE(size, 4 * input.text.size()) << helper.name << " on " << input.name;
      EXPECT_LT(ms, 5000) << helper.name << " on " << input.name;
      if (ms > 50) std::printf("%s on %s: %lld ms\n", helper.name, input.name, (long long)ms);
    }
  }
}

}  // namespace
