#pragma once

#include "devices/ipa_reader.h"
#include "platform/json.h"

// What the install step shows about a package (the state's
// "downloadedIPAInfo"): bundle id, display name, version and minimum iOS,
// the last two null when the package does not name them; null when the
// package could not be read.
JSON ipaInfoRecord(const IpaInfo& info);
