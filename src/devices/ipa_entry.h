#pragma once

#include <string_view>

// True when one line of an archive listing names the application's own
// Info.plist: "Payload/<name>.app/Info.plist" directly under a bundle
// folder longer than ".app". Backslashes count as slashes and one trailing
// carriage return is ignored, so listings written on Windows qualify too.
bool isAppInfoPlistEntry(std::string_view line);
