/*
 * Flags text as a tool error when its ASCII-lowered form contains any of seven fixed markers, such
 * as "not found" or "usage:".
 */
#include <array>
#include <string_view>

#include "devices/devices.h"
#include "errors/tool_output.h"

bool looksLikeToolError(const std::string& text) {
  static constexpr std::array<std::string_view, 7> kMarks = {
      "error", "not found", "no device", "could not", "unable to", "failed", "usage:"};
  const std::string lower = lowerAscii(text);
  for (std::string_view mark : kMarks)
    if (has(lower, mark)) return true;
  return false;
}
