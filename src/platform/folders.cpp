/*
 * Resolves per-user folders from XDG variables, HOME and the password database. Environment
 * folders count only when they are absolute paths. Application folders are named "vuzur", and
 * scratch folders are created on request: shared ones through ensureDir, private ones through
 * mkdtemp.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/env_var.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// An environment folder counts only when absolute, as the XDG rules say.
std::string absoluteEnvDir(const char* name) {
  const std::string value = envVar(name);
  // A relative value such as XDG_DATA_HOME=data gives "", so the caller's default is used instead.
  return (!value.empty() && value[0] == '/') ? value : std::string();
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: a double-quoted
// "$HOME/..." or absolute path with backslash escapes; "" when absent.
std::string downloadDirFromUserDirs(const fs::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    // Only lines that start exactly with the key are read, so commented or indented lines are
    // skipped.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value;
    for (size_t i = key.size(); i < line.size() && line[i] != '"'; ++i) {
      // A backslash makes the next character literal, so \" adds a quote instead of ending the
      // value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // The character after "$HOME" must be '/' or the end; with home "/home/u", "$HOME/Downloads"
    // gives "/home/u/Downloads", while "$HOMEX" is not expanded.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      return home + value.substr(5);
    }
    // A matching line in neither form is skipped, and later lines are still tried.
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

std::string homeDir() {
  if (std::string home = envVar("HOME"); !home.empty()) return home;
  // getpwuid's entry is copied into the returned string at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string roamingDir() {
  std::string base = absoluteEnvDir("XDG_DATA_HOME");
  if (base.empty()) base = homeDir() + "/.local/share";
  return base + "/vuzur";
}

std::string userDownloadsDir() {
  const std::string home = homeDir();
  std::string config = absoluteEnvDir("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::string dir = downloadDirFromUserDirs(fs::path(config) / "user-dirs.dirs", home);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir == home) dir = home + "/Downloads";
  // The path is returned even when it could not be created.
  ensureDir(dir);
  return dir;
}

std::string scratchDir(const std::string& name) {
  std::string tmp = absoluteEnvDir("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  const std::string dir = (fs::path(tmp) / "vuzur" / name).string();
  ensureDir(dir);
  return dir;
}

std::string privateScratchDir(const std::string& name) {
  std::string tmp = absoluteEnvDir("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  // mkdtemp creates the folder itself, 0700, failing rather than reusing
  // anything already there.
  std::string pattern = (fs::path(tmp) / ("vuzur-" + name + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the path of the folder it made.
  if (!::mkdtemp(pattern.data())) return "";
  return pattern;
}

std::string executableDir() {
  std::error_code ec;
  // The /proc/self/exe link names the running executable; when it cannot be read, the current
  // folder is used.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path().string();
  const auto cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

std::string tarExe() { return "/usr/bin/tar"; }
