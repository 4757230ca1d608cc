#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// A string member of a JSON object; empty when absent or of another type.
std::string textOf(const nlohmann::json& object, const char* key);

// The bundle ids a phone record lists as installed.
std::vector<std::string> installedOf(const nlohmann::json& device);

// The simulated phones as one JSON file named by ZZ_IPHONE_STATE. No
// variable or no file means no phone is attached.
class PhoneState {
 public:
  // Reads the file named by ZZ_IPHONE_STATE.
  static PhoneState load();

  bool hasFault(const std::string& tool, const std::string& fault) const;
  bool needsSocketVar() const;
  // The attached phones, in file order.
  std::vector<nlohmann::json> devices() const;
  // The phone with this UDID; the first one for an empty UDID; null when
  // there is none.
  nlohmann::json device(const std::string& udid) const;

  // Appends one line to the call log, when the state names one. A
  // non-empty startedBy marks a run the tool started itself ("agent").
  void logCall(const std::string& tool, const std::vector<std::string>& args,
               const std::string& startedBy = "") const;
  // The tool's version the state asks for ("ideviceinstaller": "1.2.0",
  // "libimobiledevice": "1.4.0"); fallback when it names none.
  std::string version(const std::string& tool, const std::string& fallback) const;
  // Unplugs the phone: it leaves the state file.
  bool removeDevice(const std::string& udid);

  // Changes the file under its lock: re-reads it, lets change edit the
  // phone with this UDID, writes it back atomically. False when the phone
  // is gone or the file cannot be written.
  bool updateDevice(const std::string& udid, const std::function<void(nlohmann::json&)>& change);
  // Adds the bundle id to the phone's installed apps (once).
  bool addInstalled(const std::string& udid, const std::string& bundleId);

 private:
  std::string path_;
  nlohmann::json state_ = nlohmann::json::object();
};
