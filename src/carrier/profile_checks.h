#pragma once

#include <string>

#include "platform/json.h"

// Checks of a carrier profile from the service's catalog against the phone
// (the "sims" of Devices::carrierInfo) and against the file system. Pure.

// A SIM fits when it carries the profile's bundle, or its MCC followed by
// its MNC is one of the profile's "mccmnc" networks.
bool simFits(const JSON& sims, const std::string& bundle, const JSON& mccmnc);

// The version of the phone's bundle with this id; "" when there is none.
std::string installedCarrierVersion(const JSON& sims, const std::string& bundle);

// Dotted versions compared part by part: all-digit parts by number, any
// other or missing part as -1. Negative, zero or positive like strcmp.
int compareVersions(const std::string& a, const std::string& b);

// The name a downloaded profile is saved under: the id, "_" and the
// suggested name reduced to ASCII letters, digits, ".", "_" and "-"
// (at most its last 120 bytes; "profile.ipcc" when nothing is left).
std::string carrierFileName(const std::string& id, const std::string& suggested);
