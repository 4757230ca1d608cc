#include "devices/ipa_entry.h"

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Runs once per archive entry up to the match, so it compares in place
// rather than building a slash-normalised copy of every name.
bool isAppInfoPlistEntry(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  constexpr std::string_view kPayload = "Payload";
  if (line.size() <= kPayload.size() || !line.starts_with(kPayload) ||
      !isSlash(line[kPayload.size()]))
    return false;
  const std::string_view rest = line.substr(kPayload.size() + 1);
  size_t slash = 0;
  while (slash < rest.size() && !isSlash(rest[slash])) ++slash;
  if (slash == rest.size()) return false;
  const std::string_view bundle = rest.substr(0, slash);
  if (bundle.size() <= 4 || !bundle.ends_with(".app")) return false;
  // "Info.plist" holds no slash, so an exact comparison settles the rest.
  return rest.substr(slash + 1) == "Info.plist";
}
