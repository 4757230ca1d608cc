/*
 * Finds the per-user data folder under the XDG base directory rules, and creates folders on
 * demand.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string homeFolder() {
  // Tries HOME first, then the password database, then falls back to /tmp.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string roamingDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG base directory rules ignore relative paths.
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : homeFolder() + "/.local/share";
  return base + "/vuzur";
}

bool ensureDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success means the folder exists afterwards, also when it already existed or another process
  // made it.
  return std::filesystem::is_directory(path, ec);
}
