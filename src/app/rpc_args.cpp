/*
 * Reads a request's positional arguments leniently: a missing index or a wrong type gives null, ""
 * or 0 instead of an error, and numbers and numeric strings serve for both strings and ints.
 */
#include "app/rpc_args.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

JSON argAt(const JSON& args, size_t i) {
  if (args.is_array() && args.size() > i) return args[i];
  return nullptr;
}

std::string jsonString(const JSON& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) {
    // Unsigned values read as signed 64-bit, like the rest of the integers.
    return std::to_string(static_cast<long long>(value.get<long long>()));
  }
  if (value.is_number_float()) return value.dump();
  return "";
}

std::string argString(const JSON& args, size_t i) { return jsonString(argAt(args, i)); }

namespace {

int parseLeadingInt(const std::string& s) {
  size_t p = 0;
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  const char* begin = s.data() + p;
  const char* end = s.data() + s.size();
  if (begin < end && *begin == '+') {
    // from_chars does not take a plus sign.
    ++begin;
    // "+-5" and "++5" give 0; without this, from_chars would read "-5" once the first plus is
    // skipped.
    if (begin < end && (*begin == '-' || *begin == '+')) return 0;
  }
  long long value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Text after the digits is ignored, so " 42abc" gives 42; "3000000000" is outside int and gives
  // 0.
  if (ec != std::errc() || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

int argInt(const JSON& args, size_t i) {
  const JSON v = argAt(args, i);
  if (v.is_number_integer()) {
    const long long n = v.get<long long>();
    return static_cast<int>(n);
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // The negated test also catches NaN; 1e10 gives 0, while -2.7 truncates to -2.
    if (!(d >= INT_MIN && d <= INT_MAX)) return 0;
    return static_cast<int>(d);
  }
  if (v.is_string()) return parseLeadingInt(v.get<std::string>());
  return 0;
}
