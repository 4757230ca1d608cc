/*
 * Turns the phone's application list into a record of one bundle's presence and version. phoneCopy
 * reads the list through Devices and hands its text to listedCopy, which asks checkInstalled about
 * presence and then takes the version from the bundle's own line. installUnproven compares the
 * records read before and after an install.
 */
#include "devices/phone_copy.h"

#include <sstream>
#include <vector>

#include "devices/devices.h"
#include "devices/install_output.h"
#include "platform/json_fields.h"

namespace {

// Strips spaces, tabs and double quotes from both ends, and a trailing carriage return; ` "1.2"`
// gives 1.2, and text made only of these gives empty.
std::string unquoted(std::string text) {
  const auto first = text.find_first_not_of(" \t\"");
  const auto last = text.find_last_not_of(" \t\"\r");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The version on the bundle's line: go-ios prints "id name version"
// (main.go printInstalledApps), ideviceinstaller 1.1 prints `id, "version",
// "name"` (ideviceinstaller.c print_apps).
std::string versionOnLine(const std::string& line, const std::string& bundleId) {
  // The line starts with bundleId here, so a line that holds only the id yields no version.
  const std::string rest = line.substr(bundleId.size());
  if (rest.empty()) return "";
  if (rest[0] == ',') {
    const std::string fields = rest.substr(1);
    return unquoted(fields.substr(0, fields.find(',')));
  }
  std::istringstream words(rest);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) tokens.push_back(w);
  return tokens.empty() ? "" : tokens.back();
}

}  // namespace

JSON listedCopy(const std::string& bundleId, const std::string& listText) {
  const std::string presence = checkInstalled(bundleId, listText);
  if (presence == "unknown") return nullptr;
  if (presence == "absent") return {{"present", false}, {"version", ""}};
  std::istringstream lines(listText);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line = line.substr(start);
    // A prefix is not enough: the character after the id must end it, so com.a skips a line for
    // com.ab, while a line of just the id still matches.
    if (line.rfind(bundleId, 0) != 0) continue;
    const char next = line.size() > bundleId.size() ? line[bundleId.size()] : ' ';
    if (next != ' ' && next != ',' && next != '\t' && next != '\r') continue;
    return {{"present", true}, {"version", versionOnLine(line, bundleId)}};
  }
  // checkInstalled found the bundle, but no line of it did, so the version is left empty.
  return {{"present", true}, {"version", ""}};
}

JSON phoneCopy(const Devices& devices, const std::string& bundleId, const std::string& udid) {
  if (bundleId.empty()) return nullptr;
  const JSON listing = devices.installedList(udid);
  if (!boolAt(listing, "ok")) return nullptr;
  return listedCopy(bundleId, stringAt(listing, "output"));
}

std::string installUnproven(const JSON& before, const JSON& after, const std::string& version) {
  if (!before.is_object()) return "список приложений перед установкой не был прочитан";
  if (!after.is_object()) return "список приложений на iPhone не читается";
  if (!boolAt(after, "present")) return "приложения нет на iPhone";
  if (!boolAt(before, "present")) return "";
  const std::string was = stringAt(before, "version"), now = stringAt(after, "version");
  // Proven only when the new version is known, differs from the old one and is the one sent: 1.0
  // before, 1.1 after with 1.1 sent proves it; reinstalling 1.1 over 1.1 does not.
  if (!now.empty() && now != was && now == version) return "";
  return "приложение было на iPhone ещё до установки (версия " + (was.empty() ? "?" : was) +
         ", теперь " + (now.empty() ? "?" : now) + ")";
}
