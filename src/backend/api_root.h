#pragma once

#include <string>

// The built-in API root on the service's site.
inline constexpr const char* kDefaultApiRoot = "https://" ZZ_SITE_HOST "/api/desktop/";

// The API root, always ending in "/": the trimmed text of the file
// "server.url" in configDir when it has any, else the built-in root. Read on
// every call so an edited file takes effect with the next request.
std::string apiRoot(const std::string& configDir);

// apiRoot of the folder that holds the executable.
std::string apiRoot();
