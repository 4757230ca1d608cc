#include "model/log_redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "model/terminal_output.h"

// The passes below are hand-written matchers with the exact leftmost-match
// semantics of the ECMAScript patterns they stand for. A backtracking regex
// engine recurses per matched byte and overflows the stack on long tool
// output; these run in linear time and constant stack.

namespace {

bool isAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isWordChar(unsigned char c) { return isAsciiAlpha(c) || isDigit(c) || c == '_'; }
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// \b at position pos of text.
bool wordBoundary(std::string_view text, size_t pos) {
  const bool before = pos > 0 && isWordChar(static_cast<unsigned char>(text[pos - 1]));
  const bool after = pos < text.size() && isWordChar(static_cast<unsigned char>(text[pos]));
  return before != after;
}

// The first position after pos that is a word boundary (text.size() at most).
size_t nextBoundary(std::string_view text, size_t pos) {
  for (size_t j = pos + 1; j < text.size(); ++j)
    if (isWordChar(static_cast<unsigned char>(text[j - 1])) !=
        isWordChar(static_cast<unsigned char>(text[j])))
      return j;
  return text.size();
}

struct Match {
  size_t end;               // one past the last matched byte
  std::string replacement;  // text that replaces text[start, end)
};

// Replaces every leftmost match, scanning on after each match like
// regex_replace. matchAt answers the match starting at a position, if any,
// and may advance `skip` to a position before which no match can start.
template <class MatchAt>
std::string replaceAll(const std::string& text, const MatchAt& matchAt) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t skip = i + 1;
    if (auto m = matchAt(i, skip)) {
      out += m->replacement;
      if (m->end == i) {  // empty matches never occur in these patterns
        out += text[i];
        ++i;
      } else {
        i = m->end;
      }
      continue;
    }
    if (skip <= i) skip = i + 1;
    if (skip > text.size()) skip = text.size();
    out.append(text, i, skip - i);
    i = skip;
  }
  return out;
}

bool emailLocalChar(unsigned char c) {
  return isAsciiAlpha(c) || isDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool emailDomainChar(unsigned char c) {
  return isAsciiAlpha(c) || isDigit(c) || c == '.' || c == '-';
}

}  // namespace

// [A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}  (case-insensitive)
std::string maskEmails(const std::string& text) {
  if (text.find('@') == std::string::npos) return text;
  const std::string_view t(text);
  return replaceAll(text, [&](size_t i, size_t& skip) -> std::optional<Match> {
    size_t runEnd = i;
    while (runEnd < t.size() && emailLocalChar(static_cast<unsigned char>(t[runEnd]))) ++runEnd;
    if (runEnd == i) return std::nullopt;
    // Every start inside this run meets the same '@' and the same domain.
    if (runEnd >= t.size() || t[runEnd] != '@') {
      skip = runEnd;
      return std::nullopt;
    }
    const size_t domStart = runEnd + 1;
    size_t domEnd = domStart;
    while (domEnd < t.size() && emailDomainChar(static_cast<unsigned char>(t[domEnd]))) ++domEnd;
    // Greedy domain backs off to the last '.' that is followed by two letters.
    for (size_t k = domEnd; k-- > domStart + 1;) {
      if (t[k] != '.') continue;
      size_t letters = k + 1;
      while (letters < domEnd && isAsciiAlpha(static_cast<unsigned char>(t[letters]))) ++letters;
      if (letters - (k + 1) >= 2)
        return Match{
            letters,
            std::string(
                "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2@\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2")};
    }
    skip = domStart;
    return std::nullopt;
  });
}

// (password|token|cookie|authorization|dsid|passphrase)([=: ]+)"?[^"\s]+
// (case-insensitive), replaced by "$1$2••••••".
std::string maskSecretValues(const std::string& text) {
  static constexpr std::array<std::string_view, 6> kKeys = {"password",      "token", "cookie",
                                                            "authorization", "dsid",  "passphrase"};
  const std::string_view t(text);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  auto startsWithKey = [&](size_t i, std::string_view key) {
    if (t.size() - i < key.size()) return false;
    for (size_t k = 0; k < key.size(); ++k)
      if (lower(t[i + k]) != key[k]) return false;
    return true;
  };
  auto valueChar = [](unsigned char c) { return c != '"' && !isSpace(c); };
  // First letters of the keys, either case.
  static const std::array<bool, 256> kKeyStart = [] {
    std::array<bool, 256> table{};
    for (std::string_view key : kKeys) {
      table[static_cast<unsigned char>(key[0])] = true;
      table[static_cast<unsigned char>(key[0] - 32)] = true;
    }
    return table;
  }();
  auto anyKeyAt = [&](size_t i) {
    if (!kKeyStart[static_cast<unsigned char>(t[i])]) return false;
    for (std::string_view key : kKeys)
      if (lower(t[i]) == key[0] && startsWithKey(i, key)) return true;
    return false;
  };
  return replaceAll(text, [&](size_t i, size_t& skip) -> std::optional<Match> {
    // A match starts with a key: the scan jumps from one key to the next.
    if (!anyKeyAt(i)) {
      size_t next = i + 1;
      while (next < t.size() && !anyKeyAt(next)) ++next;
      skip = next;
      return std::nullopt;
    }
    for (std::string_view key : kKeys) {
      if (!startsWithKey(i, key)) continue;
      const size_t sepStart = i + key.size();
      size_t sepEnd = sepStart;
      while (sepEnd < t.size() && (t[sepEnd] == '=' || t[sepEnd] == ':' || t[sepEnd] == ' '))
        ++sepEnd;
      // Greedy separator, backing off one byte at a time.
      for (size_t s = sepEnd; s > sepStart; --s) {
        for (int quote = 1; quote >= 0; --quote) {
          size_t v = s;
          if (quote) {
            if (v >= t.size() || t[v] != '"') continue;
            ++v;
          }
          size_t vEnd = v;
          while (vEnd < t.size() && valueChar(static_cast<unsigned char>(t[vEnd]))) ++vEnd;
          if (vEnd == v) continue;
          std::string rep(t.substr(i, s - i));
          rep += kMask6;
          return Match{vEnd, rep};
        }
      }
    }
    return std::nullopt;
  });
}

// (https?:\/\/[^\s?"]+)\?[^\s"]+ replaced by "$1?••••••".
std::string maskUrlQueries(const std::string& text) {
  if (text.find("://") == std::string::npos) return text;
  const std::string_view t(text);
  return replaceAll(text, [&](size_t i, size_t& skip) -> std::optional<Match> {
    if (t.compare(i, 4, "http") != 0) {
      const size_t next = t.find('h', i + 1);
      skip = next == std::string_view::npos ? t.size() : next;
      return std::nullopt;
    }
    size_t p = i + 4;
    if (p < t.size() && t[p] == 's') ++p;
    if (t.compare(p, 3, "://") != 0) return std::nullopt;
    p += 3;
    const size_t hostStart = p;
    while (p < t.size() && t[p] != '?' && t[p] != '"' && !isSpace(static_cast<unsigned char>(t[p])))
      ++p;
    if (p == hostStart || p >= t.size() || t[p] != '?') return std::nullopt;
    const size_t q = p + 1;
    size_t qEnd = q;
    while (qEnd < t.size() && t[qEnd] != '"' && !isSpace(static_cast<unsigned char>(t[qEnd])))
      ++qEnd;
    if (qEnd == q) return std::nullopt;
    std::string rep(t.substr(i, q - i));
    rep += kMask6;
    return Match{qEnd, rep};
  });
}

// \b[A-Za-z0-9+/_=-]{32,}\b replaced by "••••••".
std::string maskLongTokens(const std::string& text) {
  const std::string_view t(text);
  auto tokenChar = [](unsigned char c) {
    return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '/' || c == '_' || c == '=' ||
           c == '-';
  };
  auto runEndFrom = [&](size_t at) {
    while (at < t.size() && tokenChar(static_cast<unsigned char>(t[at]))) ++at;
    return at;
  };
  // A match lies inside a run of 32 or more token characters: the start of
  // the next such run after `at`.
  auto nextLongRun = [&](size_t at) {
    while (at < t.size()) {
      if (!tokenChar(static_cast<unsigned char>(t[at]))) {
        ++at;
        continue;
      }
      const size_t end = runEndFrom(at);
      if (end - at >= 32) return at;
      at = end;
    }
    return t.size();
  };
  return replaceAll(text, [&](size_t i, size_t& skip) -> std::optional<Match> {
    const size_t runEnd = runEndFrom(i);
    if (runEnd - i < 32) {
      // No start before runEnd has 32 token characters ahead of it.
      skip = nextLongRun(std::max(runEnd, i + 1));
      return std::nullopt;
    }
    // A match also starts at a word boundary.
    skip = nextBoundary(t, i);
    if (!wordBoundary(t, i)) return std::nullopt;
    for (size_t j = runEnd; j >= i + 32; --j)
      if (wordBoundary(t, j)) return Match{j, kMask6};
    return std::nullopt;
  });
}

std::string sanitizeLog(const std::string& text) {
  std::string out = sanitizeTerminalOutput(text);
  out = maskEmails(out);
  out = maskSecretValues(out);
  out = maskUrlQueries(out);
  out = maskLongTokens(out);
  return out;
}

// \b\d{6}\b replaced by "••••••".
std::string redactText(const std::string& text) {
  const std::string clean = sanitizeTerminalOutput(text);
  const std::string_view t(clean);
  return replaceAll(clean, [&](size_t i, size_t& skip) -> std::optional<Match> {
    skip = nextBoundary(t, i);
    if (t.size() - i < 6 || !wordBoundary(t, i)) return std::nullopt;
    for (size_t k = 0; k < 6; ++k)
      if (!isDigit(static_cast<unsigned char>(t[i + k]))) return std::nullopt;
    if (!wordBoundary(t, i + 6)) return std::nullopt;
    return Match{i + 6, kMask6};
  });
}
