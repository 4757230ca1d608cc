#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/json.h"

// An App Store id the lookup service and the download take: 1 to 12
// decimal digits.
bool usableAppStoreId(const std::string& id);

// The usable App Store ids of the entries' "ids", each once, in order.
std::vector<std::string> usableIdsOf(const JSON& entries);

// The bundle ids an entry may be installed under: its own "bundles", the one
// remembered for its key, and those the lookup found for its ids.
std::vector<std::string> candidateBundles(const JSON& entry, const JSON& remembered,
                                          const std::map<std::string, std::string>& looked);
