#include "devices/install_output.h"

#include <array>
#include <string_view>

#include "errors/tool_output.h"

bool goHasError(const std::string& text) {
  return reFind(text, R"re("level"\s*:\s*"(error|fatal)"|level=(error|fatal))re");
}

bool transferFailed(const std::string& text) {
  const std::string lower = lowerAscii(text);
  // The pattern has no letters whose case matters on a lowered copy, so the
  // bounded case-insensitive search gives the case-sensitive answer.
  if (reFind(lower, R"(afc \w+ error|afc error|wrote only \d+ of \d+|)"
                    R"(could not (connect|receive|write|access)|)"
                    R"(failed to (install|copy|transfer|upload|write))") ||
      has(lower, "installation failed"))
    return true;
  // ideviceinstaller's word for a phone unplugged mid-install; it exits 0.
  if (has(lower, "device removed")) return true;
  // A line that begins with "error:" and white space. ECMAScript has no
  // multiline anchor here, so the line start is spelt out.
  return reFind(text, R"((^|\n)\s*error:\s)");
}

bool syntaxUnsupported(const std::string& text) {
  static constexpr std::array<std::string_view, 5> kMarks = {
      "no mode/command", "unrecognized option", "invalid option", "unknown command",
      "unknown option"};
  const std::string lower = lowerAscii(text);
  for (std::string_view mark : kMarks)
    if (has(lower, mark)) return true;
  return false;
}
