#include "devices/ipa_entry.h"

#include <string>

bool isAppInfoPlistEntry(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string name(line);
  for (char& c : name)
    if (c == '\\') c = '/';

  constexpr std::string_view kPayload = "Payload/";
  if (name.compare(0, kPayload.size(), kPayload) != 0) return false;
  const std::string_view rest = std::string_view(name).substr(kPayload.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view bundle = rest.substr(0, slash);
  if (bundle.size() <= 4 || !bundle.ends_with(".app")) return false;
  return rest.substr(slash + 1) == "Info.plist";
}
