#pragma once

#include <string>

// The answer of "zezaduv58 --add-ipatool": ok and a Russian text saying
// what was done or what to fix.
struct AddIpatoolResult {
  bool ok = false;
  std::string message;
};

// Copies the user's own ipatool build into toolsDir as "ipatool" and writes
// its manifest with the file's SHA-256 beside it, so that provisioning then
// verifies and installs it the ordinary way. Adding the same tool again
// changes nothing. Each file is replaced by rename: a failed run leaves the
// earlier tool and manifest as they were. Never throws.
AddIpatoolResult addIpatool(const std::string& source, const std::string& toolsDir);
