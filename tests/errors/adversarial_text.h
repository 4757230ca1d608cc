// Text made to hurt every helper that reads tool output or log text: a
// megabyte with no line breaks, endless redraws, and near-matches of every
// pattern repeated; and the helpers themselves. Shared by the test that
// checks each copes and the benchmark that times each.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "errors/apple_reason.h"
#include "errors/tool_messages.h"
#include "errors/tool_output.h"
#include "model/customer_message.h"
#include "model/log_redaction.h"
#include "model/terminal_output.h"
#include "model/user_facing.h"
#include "platform/line_splitter.h"
#include "platform/utf8_clean.h"

namespace adversarial {

// This is 1048576 bytes, the size each repeated input reaches or just passes.
constexpr size_t kMegabyte = 1 << 20;

// Whole copies of unit are appended until the size reaches at least kMegabyte, so the result can
// run up to unit.size() - 1 bytes past it, and the reserve covers that. For example, "a@b" takes
// 349526 copies and gives 1048578 bytes.
inline std::string repeated(const std::string& unit) {
  std::string out;
  out.reserve(kMegabyte + unit.size());
  while (out.size() < kMegabyte) out += unit;
  return out;
}

// Pairs a printable name with a call that reduces any result to a size_t, so the test can put a
// bound on it.
struct Helper {
  const char* name;
  std::function<size_t(const std::string&)> run;  // answers a size to keep the call
};

// The list is built once, on the first call, as a function-local static. Boolean answers come back
// as 0 or 1, and userFacing and friendlyToolError get "x" as their second argument.
inline const std::vector<Helper>& helpers() {
  static const std::vector<Helper> list = {
      {"sanitizeTerminalOutput",
       [](const std::string& t) { return sanitizeTerminalOutput(t).size(); }},
      {"sanitizeLog", [](const std::string& t) { return sanitizeLog(t).size(); }},
      {"redactText", [](const std::string& t) { return redactText(t).size(); }},
      {"customerMessage", [](const std::string& t) { return customerMessage(t).size(); }},
      {"appleReason", [](const std::string& t) { return appleReason(t).size(); }},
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
      {"friendlyToolError", [](const std::string& t) { return friendlyToolError(t, "x").size(); }},
      {"friendlyLoginError", [](const std::string& t) { return friendlyLoginError(t).size(); }},
      {"friendlyCodeError", [](const std::string& t) { return friendlyCodeError(t).size(); }},
      {"crashMessage", [](const std::string& t) { return crashMessage(t).size(); }},
      {"utf8Clean", [](const std::string& t) { return utf8Clean(t).size(); }},
      {"LineSplitter",
       [](const std::string& t) {
         // Output is fed in 100-byte slices, so lines arrive split across calls. The count adds
         // each feed's returned size plus what is still pending at the end. A text of exactly
         // 1048576 bytes takes 10486 feeds, the last one 76 bytes, since substr stops at the
         // text's end.
         LineSplitter splitter;
         size_t out = 0;
         for (size_t at = 0; at < t.size(); at += 100)
           out += splitter.feed(std::string_view(t).substr(at, 100)).size();
         return out + splitter.pending.size();
       }},
  };
  return list;
}

struct Input {
  const char* name;
  std::string text;
};

// Most inputs are just a repeated unit. The two with a fixed opening, "x@" and "error metadata={",
// put it before a megabyte of repeats, and the list is built once like helpers().
inline const std::vector<Input>& inputs() {
  static const std::vector<Input> list = {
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
  return list;
}

}  // namespace adversarial
