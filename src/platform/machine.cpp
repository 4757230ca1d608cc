/*
 * Builds the computer's display name. PRETTY_HOSTNAME from /etc/machine-info comes first, then the
 * kernel host name, then a fixed fallback.
 */
#include "platform/machine.h"

#include <unistd.h>

#include <fstream>

namespace {

// PRETTY_HOSTNAME of /etc/machine-info (a shell-style assignment, value
// optionally quoted); "" when unset.
std::string prettyHostName() {
  std::ifstream in("/etc/machine-info");
  const std::string key = "PRETTY_HOSTNAME=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Quotes are removed only when the same quote character opens and closes the value; 'My PC'
    // gives My PC. Backslash escapes are processed only inside double quotes.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      const char quote = value[0];
      value = value.substr(1, value.size() - 2);
      if (quote == '"') {
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          unescaped += value[i];
        }
        value = unescaped;
      }
    }
    // The first PRETTY_HOSTNAME line decides; an empty value makes computerNameFrom fall back to
    // the host name.
    return value;
  }
  return {};
}

std::string hostName() {
  char buffer[256] = {};
  // Passing one byte less than the zeroed buffer leaves a terminating zero even when the name is
  // truncated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

}  // namespace

std::string computerNameFrom(const std::string& prettyName, const std::string& hostName) {
  if (!prettyName.empty()) return prettyName;
  if (!hostName.empty()) return hostName;
  return "Mac";
}

std::string computerName() { return computerNameFrom(prettyHostName(), hostName()); }

std::string platformTag() { return "mac"; }
