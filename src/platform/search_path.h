#pragma once

#include <string>
#include <vector>

// The entries of a colon-separated search path such as $PATH, in order. An
// empty entry (which the shell reads as the current folder) is kept as "",
// so each caller decides what it means.
std::vector<std::string> searchPathEntries(const std::string& searchPath);
