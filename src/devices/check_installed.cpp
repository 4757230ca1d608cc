#include <set>
#include <string_view>

#include "devices/install_output.h"
#include "errors/tool_output.h"
#include "model/log_redaction.h"
#include "platform/keep_lines.h"

namespace {

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool identChar(char c) { return asciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// The distinct dotted identifiers of the text (bundle ids such as
// "com.apple.mobilesafari"): a letter, identifier characters, then one or
// more groups of a dot and identifier characters. Scanned by hand so that a
// very long line costs no recursion.
std::set<std::string> dottedIdentifiers(const std::string& text) {
  std::set<std::string> tokens;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!asciiLetter(text[i])) {
      ++i;
      continue;
    }
    size_t runEnd = i;
    while (runEnd < n && identChar(text[runEnd])) ++runEnd;
    size_t end = runEnd;
    while (end + 1 < n && text[end] == '.' && identChar(text[end + 1])) {
      ++end;
      while (end < n && identChar(text[end])) ++end;
    }
    if (end > runEnd) tokens.insert(text.substr(i, end - i));
    i = end;
  }
  return tokens;
}

// The text without go-ios's JSON log lines (its standing agent notice comes
// with every listing): only the list itself names bundles.
std::string withoutLogLines(const std::string& text) {
  return keepLines(text, [](std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] != '{' ||
           line.find("\"level\"") == std::string_view::npos;
  });
}

}  // namespace

std::string checkInstalled(const std::string& bundleId, const std::string& listText) {
  const std::string clean = sanitizeLog(listText);
  const std::string lower = lowerAscii(clean);
  for (const char* mark : {"level=error", "level=fatal", "err ", "could not", "failed"})
    if (has(lower, mark)) return "unknown";
  // A phone may hold no user app at all, or one or two: a listing that
  // succeeded is an answer whatever its length. Both tools print something
  // even then (a header, go-ios's notice); no text at all is no listing.
  if (clean.find_first_not_of(" \t\r\n") == std::string::npos) return "unknown";
  const std::set<std::string> tokens = dottedIdentifiers(withoutLogLines(clean));
  return tokens.count(bundleId) ? "present" : "absent";
}
