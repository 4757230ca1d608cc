/*
 * Pulls Apple's reason for a refused request out of tool output. A customer message found in the
 * output wins outright. Otherwise each line is scanned in order, and reasonIn takes the tail after
 * one of two fixed error phrases. A line that is a JSON object with a string "error" field is read
 * again from that decoded field, and any other line has its reason cut at the first double quote.
 * The first non-empty result is returned.
 */
#include "errors/apple_reason.h"

#include <string_view>

#include "model/customer_message.h"
#include "platform/json_parse.h"

namespace {

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// The reason inside one error text, or "".
std::string reasonIn(std::string_view error) {
  static constexpr std::string_view kPurchase = "failed to purchase item with param '";
  if (const size_t at = error.find(kPurchase); at != std::string_view::npos) {
    // Without the "': " that closes the parameter, the purchase form yields nothing and the
    // received-error form is tried instead.
    const size_t close = error.find("': ", at + kPurchase.size());
    if (close != std::string_view::npos) return trimmed(error.substr(close + 3));
  }
  static constexpr std::string_view kReceived = "received error: ";
  // Occurrences are tried left to right, so a genuine one later in the line still counts after a
  // skipped client-worded one.
  for (size_t at = error.find(kReceived); at != std::string_view::npos;
       at = error.find(kReceived, at + 1)) {
    // The HTTP client words a failed request the same way; that is no answer
    // from Apple (pkg/http/client.go).
    static constexpr std::string_view kRequest = "request failed: ";
    if (at >= kRequest.size() && error.substr(at - kRequest.size(), kRequest.size()) == kRequest)
      continue;
    return trimmed(error.substr(at + kReceived.size()));
  }
  return "";
}

}  // namespace

std::string appleReason(const std::string& text) {
  if (std::string message = customerMessage(text); !message.empty()) return message;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string reason = reasonIn(line);
    if (reason.empty()) continue;
    // "--format json" errors: {"level":"error","error":"…","success":false};
    // the field gives the reason unescaped.
    const JSON parsed = parseJson(line);
    if (auto error = parsed.is_object() ? parsed.find("error") : parsed.end();
        parsed.is_object() && error != parsed.end() && error->is_string())
      reason = reasonIn(error->get<std::string>());
    else if (const size_t quote = reason.find('"'); quote != std::string::npos)
      reason = trimmed(std::string_view(reason).substr(0, quote));
    if (!reason.empty()) return reason;
  }
  return "";
}
