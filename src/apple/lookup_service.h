#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Apple's public lookup service, asked for the size of an App Store package.
// Its address is a build setting (ZZ_LOOKUP_URL); the environment variable
// ZEZADUV58_LOOKUP_URL, when set, replaces it for development and tests.

inline constexpr int32_t kLookupTimeoutMs = 15000;

// The full URL of the lookup path, without a query.
std::string lookupEndpoint();

// "id=<digits>" for an App Store ID, else "bundleId=" and the ID
// percent-encoded (every byte but ASCII letters, digits and "-._~").
std::string lookupQuery(const std::string& id);

// The package size the service reports for an App Store ID or bundle ID;
// nothing when the request fails, times out, or the answer holds no
// plausible size. Never throws.
std::optional<uint64_t> lookupExpectedSize(const std::string& id,
                                           int32_t timeoutMs = kLookupTimeoutMs);

// The bundle ids of App Store ids, asked in batches of at most 100 ids
// (with "&country=" when country is not empty): sets found[id] for each
// result with a numeric trackId and a string bundleId. A batch that fails
// leaves its ids unresolved. Never throws.
void lookupBundles(const std::vector<std::string>& ids, const std::string& country,
                   std::map<std::string, std::string>& found, int32_t timeoutMs = kLookupTimeoutMs);
