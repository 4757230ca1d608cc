// Test fixture for the simulated iPhone: a folder with its own copies of
// the four device tools, the state file that describes the phones, and the
// log of the tools' command lines. The test target defines
// ZZ_SIM_IPHONE_TOOLS_DIR and depends on zz_iphone_sim.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "state_file.h"

namespace zztest {

// One attached phone. Empty texts are left out of the state file.
struct SimDevice {
  std::string udid{};
  std::string name = "iPhone";
  std::string productType = "iPhone14,2";
  std::string productVersion = "17.5.1";
  std::vector<nlohmann::json> carrierBundles{};  // {"CFBundleIdentifier", "CFBundleVersion", ...}
  std::string mcc{};
  std::string mnc{};
  std::vector<std::string> installed{};
};

class SimIphone {
 public:
  static constexpr const char* kTools[] = {"ios", "idevice_id", "ideviceinfo", "ideviceinstaller"};

  // Copies the tools into dir/tools, writes dir/state.json (no phone
  // attached) and an empty dir/calls.jsonl, and points ZZ_IPHONE_STATE at
  // the state file until the fixture goes.
  explicit SimIphone(const std::filesystem::path& dir)
      : dir_(dir),
        toolsDir_(dir / "tools"),
        statePath_(dir / "state.json"),
        callsPath_(dir / "calls.jsonl") {
    std::filesystem::create_directories(toolsDir_);
    for (const char* tool : kTools)
      std::filesystem::copy_file(std::filesystem::path(ZZ_SIM_IPHONE_TOOLS_DIR) / tool,
                                 toolsDir_ / tool,
                                 std::filesystem::copy_options::overwrite_existing);
    state_ = {{"devices", nlohmann::json::array()},
              {"faults", nlohmann::json::object()},
              {"needsSocketVar", false},
              {"calls", callsPath_.string()}};
    save();
    clearCalls();
    if (const char* old = ::getenv("ZZ_IPHONE_STATE")) previousEnv_ = old;
    ::setenv("ZZ_IPHONE_STATE", statePath_.c_str(), 1);
  }

  ~SimIphone() {
    if (previousEnv_)
      ::setenv("ZZ_IPHONE_STATE", previousEnv_->c_str(), 1);
    else
      ::unsetenv("ZZ_IPHONE_STATE");
  }
  SimIphone(const SimIphone&) = delete;
  SimIphone& operator=(const SimIphone&) = delete;

  // The changes below are written to the state file at once; save() is
  // there for callers that edit state() directly.
  void addDevice(const SimDevice& d) {
    nlohmann::json record = {{"udid", d.udid},
                             {"name", d.name},
                             {"installed", d.installed},
                             {"carrierBundles", d.carrierBundles}};
    if (!d.productType.empty()) record["productType"] = d.productType;
    if (!d.productVersion.empty()) record["productVersion"] = d.productVersion;
    if (!d.mcc.empty()) record["mcc"] = d.mcc;
    if (!d.mnc.empty()) record["mnc"] = d.mnc;
    edit([&](nlohmann::json& s) { s["devices"].push_back(record); });
  }
  void removeDevice(const std::string& udid) {
    edit([&](nlohmann::json& s) {
      auto& list = s["devices"];
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->value("udid", "") == udid) {
          list.erase(it);
          return;
        }
    });
  }
  // Faults per tool name: "hang", "error-log", "fail", "exit0-failed-transfer"
  // (the transfer breaks off), "unplug" (ideviceinstaller: the phone goes
  // mid-install), "no-name", "log-only", "empty", "slow-install" (go-ios
  // takes a second over the transfer).
  void fault(const std::string& tool, const std::string& name) {
    edit([&](nlohmann::json& s) { s["faults"][tool].push_back(name); });
  }
  void clearFaults() {
    edit([](nlohmann::json& s) { s["faults"] = nlohmann::json::object(); });
  }
  // The tool versions whose output the simulation gives:
  // "ideviceinstaller" "1.1.1" (Debian 12, the default) or "1.2.0";
  // "libimobiledevice" "1.3.0" (Debian 12, the default) or "1.4.0".
  void version(const std::string& tool, const std::string& version) {
    edit([&](nlohmann::json& s) { s["versions"][tool] = version; });
  }
  // The libimobiledevice tools see phones only with
  // USBMUXD_SOCKET_ADDRESS=127.0.0.1:27015.
  void needsSocketVar(bool needed = true) {
    edit([&](nlohmann::json& s) { s["needsSocketVar"] = needed; });
  }
  // Makes the tool really absent from the tools folder.
  void removeTool(const std::string& tool) { std::filesystem::remove(toolsDir_ / tool); }

  // The state as last read or written by the fixture.
  nlohmann::json& state() { return state_; }
  void save() {
    zzsim::StateLock lock(statePath_.string());
    writeState();
  }

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& toolsDir() const { return toolsDir_; }
  std::filesystem::path goIosPath() const { return toolsDir_ / "ios"; }
  std::filesystem::path toolPath(const std::string& tool) const { return toolsDir_ / tool; }
  const std::filesystem::path& statePath() const { return statePath_; }
  const std::filesystem::path& callsPath() const { return callsPath_; }

  // The phone's installed bundle ids as the tools left them.
  std::vector<std::string> installed(const std::string& udid) {
    zzsim::StateLock lock(statePath_.string());
    state_ = readState();
    for (const auto& d : state_["devices"])
      if (d.value("udid", "") == udid) return d.value("installed", std::vector<std::string>{});
    return {};
  }

  // The tools' command lines in call order: {"tool", "args", "env"}.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(callsPath_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The calls of one tool only.
  std::vector<nlohmann::json> calls(const std::string& tool) const {
    std::vector<nlohmann::json> out;
    for (auto& c : calls())
      if (c["tool"] == tool) out.push_back(c);
    return out;
  }
  void clearCalls() const { std::ofstream(callsPath_, std::ios::trunc); }

 private:
  nlohmann::json readState() const {
    std::ifstream in(statePath_);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }

  void writeState() const {
    if (!zzsim::writeAtomically(statePath_.string(), state_.dump(2)))
      throw std::runtime_error("cannot write " + statePath_.string());
  }

  // Re-reads the file first, so installs done by the tools are kept.
  template <typename Change>
  void edit(Change change) {
    zzsim::StateLock lock(statePath_.string());
    state_ = readState();
    change(state_);
    writeState();
  }

  std::filesystem::path dir_;
  std::filesystem::path toolsDir_;
  std::filesystem::path statePath_;
  std::filesystem::path callsPath_;
  nlohmann::json state_;
  std::optional<std::string> previousEnv_;
};

}  // namespace zztest
