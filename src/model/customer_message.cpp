/*
 * Extracts Apple's customer message from tool output by hand-parsing the first "CustomerMessage"
 * key that is followed by a colon and a non-empty quoted value; malformed occurrences are skipped
 * and the search moves on. The value ends at the next double quote, with no escape handling.
 * collapseMetadata uses it to replace a trailing metadata dump with that message.
 */
#include "model/customer_message.h"

#include <string_view>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims only plain spaces, not tabs or newlines.
std::string trimSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// "CustomerMessage"\s*:\s*"([^"]+)"
std::string customerMessage(const std::string& text) {
  static constexpr std::string_view kKey = "\"CustomerMessage\"";
  const std::string_view t(text);
  // Resuming at at + 1 lets a later, well-formed occurrence win after a malformed one.
  for (size_t at = t.find(kKey); at != std::string_view::npos; at = t.find(kKey, at + 1)) {
    size_t p = at + kKey.size();
    while (p < t.size() && isSpace(t[p])) ++p;
    if (p >= t.size() || t[p] != ':') continue;
    ++p;
    while (p < t.size() && isSpace(t[p])) ++p;
    if (p >= t.size() || t[p] != '"') continue;
    const size_t start = p + 1;
    const size_t close = t.find('"', start);
    // An empty value such as "" is skipped in favour of a later key.
    if (close == std::string_view::npos || close == start) continue;
    return trimSpaces(t.substr(start, close - start));
  }
  return "";
}

std::string collapseMetadata(const std::string& text) {
  const size_t cut = text.find("metadata={");
  if (cut == std::string::npos) return text;
  // The message is searched in the whole text, so `failed metadata={"CustomerMessage": "Gone"}`
  // becomes "failed (Gone)".
  std::string head = text.substr(0, cut);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
  if (const std::string message = customerMessage(text); !message.empty())
    head += " (" + message + ")";
  return head;
}
