#pragma once

#include <string>
#include <vector>

// The folders searched for the device tools: the application's own tools
// folder first, then each absolute folder of the search path
// (colon-separated; empty and relative entries skipped), because the
// distribution installs libimobiledevice there.
std::vector<std::string> deviceToolDirs(const std::string& toolsDir, const std::string& searchPath);
