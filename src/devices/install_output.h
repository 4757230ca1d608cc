#pragma once

#include <string>

// Judges of device tool output: a zero exit status alone never counts as
// success, because these tools can exit 0 after a failure. Pure; never
// throw.

// A go-ios log line (JSON or text) at error or fatal level.
bool goHasError(const std::string& text);
// A failed transfer or installation in ideviceinstaller's (or go-ios's)
// output.
bool transferFailed(const std::string& text);
// The ideviceinstaller build does not know the argument syntax used.
bool syntaxUnsupported(const std::string& text);

// Whether the bundle id is in a device's application list: "present",
// "absent", or "unknown" when the text is not a usable list.
std::string checkInstalled(const std::string& bundleId, const std::string& listText);
