#pragma once

#include <string>

#include "platform/json.h"

class Devices;

// What the phone's application list says about one bundle, as the
// settlement journal keeps it: {"present": bool, "version": text ("" when
// the list shows none)}, or null when the list could not be read. Pure.
JSON listedCopy(const std::string& bundleId, const std::string& listText);

// The same, read from the phone now.
JSON phoneCopy(const Devices& devices, const std::string& bundleId, const std::string& udid);

// Whether the list before and after a transfer proves that the transfer
// installed this package (of `version`): the bundle was absent before, or
// another version was there before and this one is now. An empty answer
// means proven; otherwise why not, for the operation log.
std::string installUnproven(const JSON& before, const JSON& after, const std::string& version);
