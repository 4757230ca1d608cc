#include "errors/tool_output.h"

#include <cctype>
#include <initializer_list>
#include <regex>

#include "model/customer_message.h"
#include "model/log_redaction.h"

namespace {

// std::regex recurses once per byte that a repetition consumes, so one very
// long line (a JSON dump, a progress bar without line breaks) could exhaust
// the stack (sooner under AddressSanitizer, whose frames are larger). Lines
// longer than this are searched in pieces of this size.
constexpr size_t kMaxSearchLine = 2048;

std::string boundedLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / kMaxSearchLine + 1);
  size_t run = 0;
  for (char c : text) {
    if (c == '\n') {
      run = 0;
    } else if (++run > kMaxSearchLine) {
      out += '\n';
      run = 1;
    }
    out += c;
  }
  return out;
}

bool hasLongLine(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = c == '\n' ? 0 : run + 1;
    if (run > kMaxSearchLine) return true;
  }
  return false;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (has(text, n)) return true;
  return false;
}

std::string loweredSanitized(std::string_view text) {
  return lowerAscii(sanitizeLog(std::string(text)));
}

}  // namespace

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) c = static_cast<char>(std::tolower(b));
  }
  return text;
}

bool has(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool reFind(std::string_view text, const std::string& pattern) {
  try {
    const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
    if (hasLongLine(text)) {
      const std::string bounded = boundedLines(text);
      return std::regex_search(bounded, re);
    }
    return std::regex_search(text.begin(), text.end(), re);
  } catch (...) {
    return false;
  }
}

bool isToolCrash(std::string_view text) {
  const std::string s = sanitizeLog(std::string(text));
  return containsAny(s, {"panic: ", "fatal error: ", "goroutine 1 [running]"});
}

bool isTransientDownloadError(std::string_view text) {
  return containsAny(loweredSanitized(text),
                     {"connection reset by peer", "connection was reset", "network is unreachable",
                      "i/o timeout", "request timeout", "timed out", "unexpected eof",
                      "temporary failure", "wsarecv", "forcibly closed", "could not resolve",
                      "no such host", "couldn't connect", "could not connect"});
}

bool isAppleUnreachableError(std::string_view text) {
  const std::string l = loweredSanitized(text);
  if (containsAny(l, {"failed to get bag", "tls: unexpected message", "remote error: tls",
                      "failed to make round trip", "tls handshake", "no such host",
                      "server misbehaving", "dial tcp", "connection refused"}))
    return true;
  if (has(l, "x509") && has(l, "certificate")) return true;
  return containsAny(l, {"authentication request failed", "unexpected response from apple",
                         "empty or non-plist", "non-plist body"});
}

bool isInvalidZipError(std::string_view text) {
  return containsAny(loweredSanitized(text), {"not a valid zip file", "failed to open zip reader",
                                              "failed to replicate zip"});
}

bool isLicenseRequiredError(std::string_view text) {
  return containsAny(loweredSanitized(text), {"license is required", "license required",
                                              "no license", "you must purchase this app first"});
}

bool isAppUnavailableError(std::string_view text) {
  const std::string sanitized = sanitizeLog(std::string(text));
  const std::string l = lowerAscii(sanitized);
  if (has(l, "item is temporarily unavailable") || has(l, "item is unavailable")) return true;
  if (has(l, "failed to purchase item") && has(l, "unavailable")) return true;
  const std::string m = lowerAscii(customerMessage(sanitized));
  if (m.empty()) return false;
  return has(m, "not available") || has(m, "no longer available");
}
