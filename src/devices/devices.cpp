/*
 * Holds the tool folders, the go-ios path and home folder, and the remembered environment under
 * mutex_; each getter copies under the lock, so callers work on a snapshot. tool resolves a
 * program in the tool folders. run starts only absolute paths, through toolOptions, which sets the
 * working folder to goIosHome and removes the agent variable. goIosHome makes sure its folder
 * exists on every call.
 */
#include "devices/devices.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

void Devices::setToolDirs(std::vector<std::string> dirs) {
  std::lock_guard lock(mutex_);
  toolDirs_ = std::move(dirs);
}

void Devices::setGoIos(std::string path) {
  std::lock_guard lock(mutex_);
  goIos_ = std::move(path);
}

std::string Devices::goIosPath() const {
  std::lock_guard lock(mutex_);
  return goIos_;
}

bool Devices::goIosReady() const {
  const std::filesystem::path path = pathFromUtf8(goIosPath());
  // A relative path counts as not ready, as run would refuse to start it anyway.
  return path.is_absolute() && fileExists(path);
}

void Devices::setGoIosHome(std::string dir) {
  std::lock_guard lock(mutex_);
  goIosHome_ = std::move(dir);
}

std::string Devices::goIosHome() const {
  std::string dir;
  {
    std::lock_guard lock(mutex_);
    dir = goIosHome_;
  }
  // An empty setting falls back to "go-ios" under the folder roamingDir gives.
  if (dir.empty()) dir = roamingDir() + "/go-ios";
  // go-ios keeps the tunnel's pairing keys here; only the user reads them.
  // It writes a paired phone into "peers" but never makes that folder.
  const std::filesystem::path home = pathFromUtf8(dir);
  // Errors go to ec and are not checked, so a folder that cannot be made or restricted still gives
  // dir back.
  std::error_code ec;
  std::filesystem::create_directories(home / "peers", ec);
  // replace sets the mode to exactly owner read, write and execute, dropping any group or other
  // bits already there.
  std::filesystem::permissions(home, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return dir;
}

std::string Devices::tool(const std::string& name) const {
  std::vector<std::string> dirs;
  {
    std::lock_guard lock(mutex_);
    // The list is copied so the file checks below run without holding mutex_.
    dirs = toolDirs_;
  }
  for (const std::string& dir : dirs) {
    const std::filesystem::path folder = pathFromUtf8(dir);
    // Skipping relative folders keeps every result absolute, which run requires.
    if (!folder.is_absolute()) continue;
    const std::filesystem::path candidate = folder / name;
    if (fileExists(candidate)) return pathUtf8(candidate);
  }
  // "" is not absolute, so running it reports notFound.
  return {};
}

ProcResult Devices::run(const std::string& executable, const std::vector<std::string>& args,
                        int32_t timeoutMs, const ToolEnv& env) const {
  const std::filesystem::path program = pathFromUtf8(executable);
  // A bare or relative name would run whatever the working folder holds.
  if (!program.is_absolute()) {
    ProcResult missing;
    missing.notFound = true;
    return missing;
  }
  ProcOptions options = toolOptions(env);
  options.timeoutMs = timeoutMs;
  return runProcess(program, args, options);
}

ProcOptions Devices::toolOptions(const ToolEnv& env) const {
  ProcOptions options;
  options.workDir = pathFromUtf8(goIosHome());
  options.env = env;
  // Erased from the additions and, through unsetEnv, from the inherited environment, so neither
  // the caller's env nor the user's can turn it on.
  options.env.erase(kGoIosAgentVar);
  options.unsetEnv.push_back(kGoIosAgentVar);
  return options;
}

ToolEnv Devices::knownEnv() const {
  std::lock_guard lock(mutex_);
  return knownEnv_;
}

bool Devices::knownEnvValid() const {
  std::lock_guard lock(mutex_);
  return knownEnvValid_;
}

void Devices::rememberEnv(const ToolEnv& env) {
  std::lock_guard lock(mutex_);
  knownEnv_ = env;
  knownEnvValid_ = true;
}
