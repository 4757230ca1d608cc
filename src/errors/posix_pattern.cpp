#include "errors/posix_pattern.h"

#include <cstring>

namespace {

// Characters with a meaning of their own in an extended POSIX pattern.
bool isPosixSpecial(char c) { return c != '\0' && std::strchr(".[]()*+?{}|^$\\", c) != nullptr; }

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A control escape (\n, \t, \r, \f, \v) as its byte; 0 when it is none.
char controlEscape(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    default:
      return 0;
  }
}

// The class from `at` (just past its "["); `at` ends past its "]".
bool translateClass(const std::string& in, size_t& at, std::string& out) {
  out += '[';
  if (at < in.size() && in[at] == '^') out += in[at++];
  // "[]" and "[^]" mean something else in each syntax.
  if (at < in.size() && in[at] == ']') return false;
  while (at < in.size()) {
    const char c = in[at++];
    if (c == ']') {
      out += ']';
      return true;
    }
    if (c == '[') {
      // "[:", "[." and "[=" open POSIX's own brackets.
      if (at < in.size() && (in[at] == ':' || in[at] == '.' || in[at] == '=')) return false;
      out += '[';
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= in.size()) return false;
    const char e = in[at++];
    if (e == 'd') {
      out += "0-9";
    } else if (e == 's') {
      out += "[:space:]";
    } else if (e == 'w') {
      out += "[:alnum:]_";
    } else if (char control = controlEscape(e)) {
      out += control;
    } else if (e == ']' || e == '-' || e == '^' || isAsciiLetterOrDigit(e)) {
      // Would need moving within the class; the patterns have none.
      return false;
    } else {
      out += e;  // escaped punctuation is itself inside a class
    }
  }
  return false;  // no closing "]"
}

}  // namespace

std::optional<std::string> toPosixExtended(const std::string& in) {
  std::string out;
  out.reserve(in.size() + 16);
  size_t at = 0;
  while (at < in.size()) {
    const char c = in[at++];
    if (c == '.') {
      out += "[^\n\r]";
    } else if (c == '[') {
      if (!translateClass(in, at, out)) return std::nullopt;
    } else if (c == '(') {
      if (at < in.size() && in[at] == '?') return std::nullopt;
      out += c;
    } else if (c != '\\') {
      out += c;
    } else {
      if (at >= in.size()) return std::nullopt;
      const char e = in[at++];
      if (e == 'd') {
        out += "[0-9]";
      } else if (e == 'D') {
        out += "[^0-9]";
      } else if (std::strchr("sSwWbB", e) != nullptr) {
        out += '\\';
        out += e;
      } else if (char control = controlEscape(e)) {
        out += control;
      } else if (isPosixSpecial(e)) {
        out += '\\';
        out += e;
      } else if (isAsciiLetterOrDigit(e)) {
        return std::nullopt;  // back references, \x, \u, \c ...
      } else {
        out += e;  // escaped punctuation without a special meaning
      }
    }
  }
  return out;
}
