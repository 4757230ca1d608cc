#pragma once

#include <string>

#include "platform/json.h"

// The entries of ideviceinfo's CarrierBundleInfoArray text: a line "N:"
// starts an entry (the entry's first "key: value" may follow on the same
// line), "key: value" lines fill it. Each entry with a bundle id
// becomes {"bundle", "version", "mcc", "mnc", "slot"} (members present when
// reported).
JSON parseCarrierBundles(const std::string& text);
