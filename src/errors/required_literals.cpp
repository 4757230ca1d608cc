#include "errors/required_literals.h"

#include <cstring>

namespace {

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Past the class that opens at `at` ("["); npos when it does not close.
size_t pastClass(const std::string& p, size_t at) {
  size_t i = at + 1;
  if (i < p.size() && p[i] == '^') ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a member
  while (i < p.size()) {
    if (p[i] == '\\') {
      i += 2;
      continue;
    }
    if (p[i] == ']') return i + 1;
    ++i;
  }
  return std::string::npos;
}

// Past the group that opens at `at` ("("); npos when it does not close.
size_t pastGroup(const std::string& p, size_t at) {
  int depth = 0;
  size_t i = at;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      i = pastClass(p, i);
      if (i == std::string::npos) return i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1;
    ++i;
  }
  return std::string::npos;
}

// The top-level alternatives; nothing when the pattern's brackets do not close.
std::optional<std::vector<std::string>> alternatives(const std::string& p) {
  std::vector<std::string> out;
  size_t start = 0;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[' || c == '(') {
      i = c == '[' ? pastClass(p, i) : pastGroup(p, i);
      if (i == std::string::npos) return std::nullopt;
    } else if (c == '|') {
      out.push_back(p.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  out.push_back(p.substr(start));
  return out;
}

enum class Repeat { once, optional, oneOrMore, unknown };

// The repeat that follows an atom at `at`; `at` ends past it.
Repeat repeatAt(const std::string& p, size_t& at) {
  if (at >= p.size()) return Repeat::once;
  Repeat r = Repeat::once;
  const char c = p[at];
  if (c == '?' || c == '*') {
    r = Repeat::optional;
    ++at;
  } else if (c == '+') {
    r = Repeat::oneOrMore;
    ++at;
  } else if (c == '{') {
    const size_t close = p.find('}', at);
    if (close == std::string::npos) return Repeat::unknown;
    // "{0,…}" may leave the atom out; any other count is treated alike, as
    // the atom is not known to come as one run.
    r = Repeat::optional;
    at = close + 1;
  } else {
    return Repeat::once;
  }
  if (at < p.size() && p[at] == '?') ++at;  // lazy
  return r;
}

// The longest run of plain characters every match of the alternative holds;
// nothing when the alternative is not understood.
std::optional<std::string> longestRun(const std::string& alt) {
  std::string best;
  std::string run;
  auto endRun = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  size_t i = 0;
  while (i < alt.size()) {
    const char c = alt[i];
    char literal = 0;
    bool isLiteral = false;
    if (c == '\\') {
      if (i + 1 >= alt.size()) return std::nullopt;
      const char e = alt[i + 1];
      i += 2;
      // Escaped punctuation is itself; letter escapes are classes, anchors
      // or control characters.
      if (!isAsciiLetterOrDigit(e)) {
        literal = e;
        isLiteral = true;
      }
    } else if (c == '(' || c == '[') {
      i = c == '(' ? pastGroup(alt, i) : pastClass(alt, i);
      if (i == std::string::npos) return std::nullopt;
    } else if (c == '?' || c == '*' || c == '+' || c == '{' || c == ')' || c == '|') {
      return std::nullopt;
    } else if (c == '.' || c == '^' || c == '$') {
      ++i;
    } else {
      literal = c;
      isLiteral = true;
      ++i;
    }
    const Repeat r = repeatAt(alt, i);
    if (r == Repeat::unknown) return std::nullopt;
    if (!isLiteral || r == Repeat::optional) {
      endRun();
      continue;
    }
    run += lowered(literal);
    if (r == Repeat::oneOrMore) endRun();
  }
  endRun();
  if (best.empty()) return std::nullopt;
  return best;
}

}  // namespace

std::optional<std::vector<std::string>> requiredLiterals(const std::string& ecmaScript) {
  const auto alts = alternatives(ecmaScript);
  if (!alts) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& alt : *alts) {
    auto run = longestRun(alt);
    if (!run) return std::nullopt;
    out.push_back(std::move(*run));
  }
  return out;
}
