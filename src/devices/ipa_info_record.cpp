/*
 * Builds the JSON record of a package's facts: an empty version or minimum iOS becomes null, and
 * an unread package yields null.
 */
#include "devices/ipa_info_record.h"

namespace {

JSON orNull(const std::string& text) { return text.empty() ? JSON() : JSON(text); }

}  // namespace

JSON ipaInfoRecord(const IpaInfo& info) {
  if (!info.ok) return nullptr;
  return {{"bundleID", info.bundleId},
          {"displayName", info.displayName},
          {"version", orNull(info.version)},
          {"minimumIOS", orNull(info.minimumIos)}};
}
