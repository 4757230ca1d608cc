#pragma once

#include <string>

// What a user may enter to name an App Store application.

// Non-empty and only decimal digits: an App Store ID ("686449807").
bool isAppStoreId(const std::string& id);

// An App Store ID, or a bundle ID: at most 255 ASCII letters, digits, ".",
// "-" and "_" ("ph.telegra.Telegraph").
bool isStoreIdentifier(const std::string& id);
