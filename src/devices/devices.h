#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/process_runner.h"

// Environment additions for one tool run; empty leaves the inherited
// environment as it is.
using ToolEnv = std::map<std::string, std::string>;

// Set, it makes every go-ios command first start a tunnel agent of its own
// that outlives the command (and the tunnel start a chain of them). None of
// our commands needs it: the tunnel we start is the agent. So it is removed
// from every device tool's environment, even when the user's has it.
inline constexpr const char* kGoIosAgentVar = "ENABLE_GO_IOS_AGENT";

// Access to connected iPhones through the device tools: go-ios ("ios")
// first, the libimobiledevice tools as fallback. Tool failures come back as
// result objects ("ok", "error"), never as exceptions.
class Devices {
 public:
  // Folders searched for the libimobiledevice tools, in order.
  void setToolDirs(std::vector<std::string> dirs);
  // Full path of the go-ios executable.
  void setGoIos(std::string path);
  std::string goIosPath() const;
  // A file exists at the go-ios path.
  bool goIosReady() const;
  // The user's folder for go-ios's own files (the tunnel's pair records),
  // also the working folder of every tool run: go-ios writes into its
  // working folder, and the tools folder of an installed package belongs
  // to root. Unset: "go-ios" in the application's data folder.
  void setGoIosHome(std::string dir);
  // Created (owner only, with its "peers" folder) when missing.
  std::string goIosHome() const;

  // The first absolute tool folder holding a file of that name, joined
  // with it; "" when none does (running "" reports notFound: "no-tools").
  std::string tool(const std::string& name) const;
  // Runs one tool with toolOptions and output captured; a path that is not
  // absolute is never started and reports notFound.
  ProcResult run(const std::string& executable, const std::vector<std::string>& args,
                 int32_t timeoutMs, const ToolEnv& env) const;
  // How every device tool is started: in goIosHome, with env added and the
  // go-ios agent variable removed.
  ProcOptions toolOptions(const ToolEnv& env) const;

  // {"udids": [...]} sorted and unique, plus "error": "no-tools" when no
  // device tool exists at all.
  JSON connected();
  // The device's name, "iPhone", or "" when it cannot be read.
  std::string deviceName(const std::string& udid) const;

  // Installs an IPA: {"ok", "via" | "error", "output"}.
  JSON install(const std::string& ipaPath, const std::string& udid) const;
  // The device's application list as text: {"ok", "output" | "error"}.
  JSON installedList(const std::string& udid) const;

  // The phone's model, iOS version and carrier bundles:
  // {"ok", "product_type", "product_version", "sims": [{"bundle", "version",
  // "mcc", "mnc", "slot"}]}, plus "error": "no-tools" when ideviceinfo is
  // missing.
  JSON carrierInfo(const std::string& udid) const;
  // Installs a carrier profile (".ipcc"): {"ok", "output"} plus "error":
  // "copy-failed", "no-tools" or "install-failed".
  JSON installCarrier(const std::string& path, const std::string& udid) const;

  // The environment under which idevice_id last listed a device; empty
  // while none is known.
  ToolEnv knownEnv() const;

 private:
  void rememberEnv(const ToolEnv& env);
  bool knownEnvValid() const;

  // Held for the whole of each device operation: the carrier requests run
  // on threads of their own beside the worker's device work, and one phone
  // answers one tool session at a time.
  mutable std::mutex callMutex_;
  // Written at start-up and by preparation on the worker; read by tool runs
  // that may come from request threads too.
  mutable std::mutex mutex_;
  std::vector<std::string> toolDirs_;
  std::string goIos_;
  std::string goIosHome_;
  ToolEnv knownEnv_;
  bool knownEnvValid_ = false;
};

// The UDIDs in a text, in ascending byte order, each once.
std::vector<std::string> extractUdids(const std::string& text);

// A line of tool output that reads as an error message rather than data.
bool looksLikeToolError(const std::string& text);
