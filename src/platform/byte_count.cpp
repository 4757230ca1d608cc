/*
 * Turns byte counts into short Russian texts with decimal units, and reads JSON numbers as
 * non-negative counts.
 */
#include "platform/byte_count.h"

#include <cstdio>

std::string formatByteCount(uint64_t bytes) {
  if (bytes == 0) return "0 байт";
  static const char* const kUnits[] = {"байт", "КБ", "МБ", "ГБ"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides by 1000 at most three times, so anything from a terabyte up stays in ГБ.
  while (unit < 3 && value >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  char buf[48];
  // Bytes and values of 100 or more print no decimal: 1 500 000 bytes give "1.5 МБ" and 250 000
  // 000 give "250 МБ".
  const char* format = unit == 0 || value >= 100.0 ? "%.0f %s" : "%.1f %s";
  std::snprintf(buf, sizeof buf, format, value, kUnits[unit]);
  return buf;
}

uint64_t asU64(const JSON& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    // Negative integers count as 0.
    return v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // NaN and values beyond the range count as nothing rather than as
    // undefined conversions.
    if (!(v > 0.0) || v >= 18446744073709551616.0) return 0;
    return static_cast<uint64_t>(v);
  }
  return 0;
}
