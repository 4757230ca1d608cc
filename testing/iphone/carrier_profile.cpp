/*
 * Reads the carrier bundle's identity from a ".ipcc" zip archive. readInfoPlist uses libzip to
 * pull the Payload/<name>.bundle/Info.plist entry. readCarrierProfile decodes that entry as a
 * binary plist when it starts with "bplist", and otherwise reads the XML text with a regex. A
 * plist without a CFBundleIdentifier counts as unreadable.
 */
#include "carrier_profile.h"

#include <zip.h>

#include <cctype>
#include <regex>

#include "devices/plist_binary.h"
#include "phone_state.h"

namespace {

bool isProfileInfoPlist(const std::string& name) {
  // regex_match needs the whole entry name to match, and [^/]+ keeps the bundle to a single path
  // part, so a deeper Info.plist is skipped.
  static const std::regex pattern(R"(Payload/[^/]+\.bundle/Info\.plist)");
  return std::regex_match(name, pattern);
}

std::string readInfoPlist(const std::string& path) {
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!archive) return {};
  std::string data;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // The search ends at the first matching entry that yields bytes; a matching entry that reads
  // empty lets it go on.
  for (zip_int64_t i = 0; i < count && data.empty(); ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name || !isProfileInfoPlist(name)) continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    // An entry that matches but cannot be opened stops the whole search, leaving the result empty.
    if (!file) break;
    char buf[8192];
    for (zip_int64_t n; (n = zip_fread(file, buf, sizeof buf)) > 0;)
      data.append(buf, static_cast<size_t>(n));
    zip_fclose(file);
  }
  zip_discard(archive);
  return data;
}

std::string xmlString(const std::string& plist, const std::string& key) {
  // The key goes into the pattern as it is; the capture runs up to the next '<', and a missing key
  // gives an empty string.
  const std::regex pattern("<key>" + key + R"(</key>\s*<string>([^<]*)</string>)");
  std::smatch m;
  return std::regex_search(plist, m, pattern) ? m[1].str() : std::string();
}

}  // namespace

bool isCarrierProfilePath(const std::string& path) {
  // The last five characters are compared without regard to case, so "X.IPCC" counts, and shorter
  // paths never do.
  if (path.size() < 5) return false;
  std::string ext = path.substr(path.size() - 5);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ipcc";
}

std::optional<CarrierProfile> readCarrierProfile(const std::string& path) {
  const std::string data = readInfoPlist(path);
  if (data.empty()) return std::nullopt;
  CarrierProfile p;
  if (data.rfind("bplist", 0) == 0) {
    const JSON dict = decodeBinaryPlist(data);
    p.bundleId = textOf(dict, "CFBundleIdentifier");
    p.version = textOf(dict, "CFBundleVersion");
  } else {
    p.bundleId = xmlString(data, "CFBundleIdentifier");
    p.version = xmlString(data, "CFBundleVersion");
  }
  // An empty identifier, from either plist form, makes the profile count as unreadable.
  if (p.bundleId.empty()) return std::nullopt;
  return p;
}
