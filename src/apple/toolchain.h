#pragma once

#include <functional>
#include <map>
#include <string>

// The tools folder of the user's own: an App Store tool added with
// "zezaduv58 --add-ipatool" (no package can ship it) lands here, and the
// scan of tools folders ends with it.
std::string userToolsDir(const std::string& dataDir);

// Where the external tools live. Copies the App Store tool from the
// application's tools folder into the data folder after checking its
// digest, keeps that copy verified, and names the tool's environment, the
// go-ios executable and the download target. Runs no tool itself.
class Toolchain {
 public:
  // Never fails: a missing or invalid manifest leaves hasManifest() false.
  Toolchain(std::string dataDir, std::string programDir);

  const std::string& binDir() const { return binDir_; }
  std::string downloadsDir() const { return downloadsDir_; }
  const std::string& ipatoolPath() const { return ipatoolPath_; }
  std::string goIosPath() const { return goIosPath_; }
  const std::string& configDir() const { return configDir_; }
  // ipatool's own folder under its private HOME (configDir): "account" and
  // "cookies".
  const std::string& ipatoolStateDir() const { return ipatoolStateDir_; }
  const std::map<std::string, std::string>& toolEnv() const { return toolEnv_; }
  bool hasManifest() const { return hasManifest_; }
  const std::string& toolsDir() const { return toolsDir_; }
  const std::string& toolFile() const { return toolFile_; }
  const std::string& toolSha256() const { return toolSha256_; }

  // The first go-ios "ios" above 1 MiB in the application's tools folders,
  // or "".
  std::string locateGoIos() const;
  // Target file of an App Store download for an App Store ID or bundle ID.
  std::string outputPath(const std::string& id) const;
  // The installed copy exists and matches the manifest digest.
  bool currentIpatool() const;
  // Copies and verifies the tool; throws AppError with a stage detail.
  void installIpatool();
  // Makes sure the verified copy is in place; true or throws AppError.
  bool ensureIpatool();
  // There is no way to fetch go-ios later; always throws AppError.
  void installGoIos();
  // Makes sure the tool's configuration folder exists; returns "".
  std::string repairConfiguration();
  // Moves ipatool's cookie file aside (it panics on one it cannot parse);
  // returns a log line, "" when there was none to move.
  std::string setAsideCookies();
  // Start-up preparation of both tools; progress receives status texts.
  void prepare(const std::function<void(const std::string&)>& progress);

 private:
  std::string programDir_;
  std::string binDir_;
  std::string downloadsDir_;
  std::string ipatoolPath_;
  std::string goIosPath_;
  std::string configDir_;
  std::string ipatoolStateDir_;
  std::map<std::string, std::string> toolEnv_;
  bool hasManifest_ = false;
  std::string toolsDir_;
  std::string toolFile_;
  std::string toolSha256_;
};
