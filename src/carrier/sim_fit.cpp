/*
 * Matches carrier profiles against the phone's SIM entries, by bundle id first and then by network
 * code.
 */
#include "carrier/profile_checks.h"
#include "platform/json_fields.h"

bool simFits(const JSON& sims, const std::string& bundle, const JSON& mccmnc) {
  if (!sims.is_array()) return false;
  for (const JSON& sim : sims) {
    if (!bundle.empty() && stringAt(sim, "bundle") == bundle) return true;
    // The network code is the MCC followed by the MNC: mcc "250" and mnc "01" give "25001",
    // compared against each string of "mccmnc".
    const std::string network = stringAt(sim, "mcc") + stringAt(sim, "mnc");
    // A SIM that reported no codes cannot match by network; non-string codes are skipped below.
    if (network.empty() || !mccmnc.is_array()) continue;
    for (const JSON& code : mccmnc)
      if (code.is_string() && code.get<std::string>() == network) return true;
  }
  return false;
}

std::string installedCarrierVersion(const JSON& sims, const std::string& bundle) {
  // An empty bundle id never matches, even when a SIM entry also lacks one.
  if (!sims.is_array() || bundle.empty()) return {};
  for (const JSON& sim : sims)
    if (stringAt(sim, "bundle") == bundle) return stringAt(sim, "version");
  return {};
}
