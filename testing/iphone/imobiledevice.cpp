// The simulated libimobiledevice tools idevice_id, ideviceinfo and
// ideviceinstaller, with their messages and exit codes.
#include <sys/stat.h>

#include <cstdlib>

#include "carrier_profile.h"
#include "package_id.h"
#include "tools.h"

using nlohmann::json;

namespace {

constexpr int kNoDevice = 255;  // libimobiledevice's exit code for -1

// The phones the tool can see: none when usbmuxd is unreachable (the state
// asks for the socket variable and it is not set) or under "empty".
std::vector<json> visibleDevices(const Invocation& call, bool& reachable) {
  reachable = true;
  if (call.state.needsSocketVar()) {
    const char* socket = std::getenv("USBMUXD_SOCKET_ADDRESS");
    reachable = socket && std::string(socket) == "127.0.0.1:27015";
  }
  if (!reachable || call.fault("empty")) return {};
  return call.state.devices();
}

json findDevice(const std::vector<json>& devices, const std::string& udid) {
  for (const json& d : devices)
    if (udid.empty() || textOf(d, "udid") == udid) return d;
  return nullptr;
}

// The value after -u/--udid (or "--udid=U"); the other arguments in order.
std::string takeUdid(const std::vector<std::string>& args, std::vector<std::string>& rest) {
  std::string udid;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "-u" || args[i] == "--udid") && i + 1 < args.size())
      udid = args[++i];
    else if (args[i].rfind("--udid=", 0) == 0)
      udid = args[i].substr(7);
    else
      rest.push_back(args[i]);
  }
  return udid;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string appName(const std::string& bundleId) {
  const size_t dot = bundleId.rfind('.');
  return dot == std::string::npos ? bundleId : bundleId.substr(dot + 1);
}

// ideviceinfo's text form of a value: strings as they are, arrays of
// dictionaries as "N:" lines followed by " key: value" lines.
void printValue(const json& value) {
  if (value.is_string()) {
    printLine(value.get<std::string>());
    return;
  }
  if (!value.is_array()) {
    printLine(value.dump());
    return;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    printLine(std::to_string(i) + ":");
    if (!value[i].is_object()) continue;
    for (const auto& [key, v] : value[i].items())
      printLine(" " + key + ": " + (v.is_string() ? v.get<std::string>() : v.dump()));
  }
}

// The lockdown keys of a phone record that ideviceinfo answers.
json lockdownValues(const json& device) {
  json values = json::object();
  const std::pair<const char*, const char*> names[] = {{"DeviceName", "name"},
                                                       {"ProductType", "productType"},
                                                       {"ProductVersion", "productVersion"},
                                                       {"UniqueDeviceID", "udid"},
                                                       {"MobileSubscriberCountryCode", "mcc"},
                                                       {"MobileSubscriberNetworkCode", "mnc"}};
  for (const auto& [key, member] : names) {
    const std::string v = textOf(device, member);
    if (!v.empty()) values[key] = v;
  }
  if (device.contains("carrierBundles"))
    values["CarrierBundleInfoArray"] = device["carrierBundles"];
  return values;
}

int installerUsage(const std::string& problem) {
  printErrorLine(problem);
  printErrorLine("Usage: ideviceinstaller OPTIONS\n\nManage apps on iOS devices.");
  return 2;
}

// A carrier profile replaces the phone's carrier bundle of the same id (or
// adds one), so that ideviceinfo then reports the new version.
int installCarrierProfile(Invocation& call, const json& device, const std::string& path) {
  printLine("Uploading " + path + " package contents... DONE.");
  if (call.fault("exit0-failed-transfer")) {
    printLine("ERROR: AFC Write error");
    printLine("Installation failed");
    return 0;
  }
  const std::optional<CarrierProfile> profile = readCarrierProfile(path);
  if (!profile) {
    printLine("ERROR: Install failed. Got error \"InvalidCarrierBundle\" with code 0xe8008001");
    return 0;
  }
  printLine("Installing '" + profile->bundleId + "'");
  const bool stored = call.state.updateDevice(textOf(device, "udid"), [&](json& d) {
    json& bundles = d["carrierBundles"];
    if (!bundles.is_array()) bundles = json::array();
    for (json& b : bundles)
      if (textOf(b, "CFBundleIdentifier") == profile->bundleId) {
        b["CFBundleVersion"] = profile->version;
        return;
      }
    json added = {{"CFBundleIdentifier", profile->bundleId}, {"CFBundleVersion", profile->version}};
    // A new bundle serves the phone's SIM, as the real phone reports it.
    if (!textOf(d, "mcc").empty() && !textOf(d, "mnc").empty()) {
      added["MCC"] = textOf(d, "mcc");
      added["MNC"] = textOf(d, "mnc");
      added["Slot"] = "kOne";
    }
    bundles.push_back(added);
  });
  if (!stored) {
    printLine("ERROR: Install failed. Got error \"DeviceDisconnected\"");
    return 1;
  }
  printLine("Install: Complete");
  return 0;
}

int installApp(Invocation& call, const json& device, const std::string& path) {
  if (!fileExists(path)) {
    printErrorLine("ERROR: Could not open file '" + path + "'");
    return 1;
  }
  if (isCarrierProfilePath(path)) return installCarrierProfile(call, device, path);
  printLine("Copying '" + path + "' to device... DONE.");
  if (call.fault("exit0-failed-transfer")) {
    printLine("ERROR: AFC Write error");
    printLine("Installation failed");
    return 0;
  }
  const std::string bundleId = packageBundleId(path);
  printLine("Installing '" + bundleId + "'");
  printLine("Install: CreatingStagingDirectory (5%)");
  printLine("Install: ExtractingPackage (15%)");
  printLine("Install: InstallingApplication (60%)");
  if (!call.state.addInstalled(textOf(device, "udid"), bundleId)) {
    printLine("ERROR: Install failed. Got error \"DeviceDisconnected\"");
    return 1;
  }
  printLine("Install: Complete");
  return 0;
}

int listApps(const json& device) {
  printLine("CFBundleIdentifier, CFBundleShortVersionString, CFBundleDisplayName");
  for (const std::string& id : installedOf(device))
    printLine(id + ", \"1.0\", \"" + appName(id) + "\"");
  return 0;
}

}  // namespace

int runIdeviceId(Invocation& call) {
  if (call.args.empty() || (call.args[0] != "-l" && call.args[0] != "--list")) {
    printErrorLine(
        "Usage: idevice_id [OPTIONS] [UDID]\n\nList attached devices or print device name.");
    return 0;
  }
  bool reachable = true;
  const std::vector<json> devices = visibleDevices(call, reachable);
  if (!reachable || call.fault("fail")) {
    printErrorLine("ERROR: Unable to retrieve device list!");
    return reachable ? 1 : kNoDevice;
  }
  for (const json& d : devices) printLine(textOf(d, "udid"));
  return 0;
}

int runIdeviceInfo(Invocation& call) {
  std::vector<std::string> rest;
  const std::string udid = takeUdid(call.args, rest);
  std::string key;
  for (size_t i = 0; i < rest.size(); ++i)
    if ((rest[i] == "-k" || rest[i] == "--key") && i + 1 < rest.size()) key = rest[++i];

  bool reachable = true;
  const json device = findDevice(visibleDevices(call, reachable), udid);
  if (device.is_null()) {
    printErrorLine(udid.empty() ? "ERROR: No device found!"
                                : "ERROR: Device " + udid + " not found!");
    return kNoDevice;
  }
  if (call.fault("fail")) {
    printErrorLine("ERROR: Could not connect to lockdownd: SSL error (-5)");
    return 1;
  }
  const json values = lockdownValues(device);
  if (key.empty()) {
    for (const auto& [k, v] : values.items())
      if (v.is_string()) printLine(k + ": " + v.get<std::string>());
    return 0;
  }
  if (key == "DeviceName" && call.fault("no-name")) return 0;
  if (values.contains(key)) printValue(values[key]);
  return 0;
}

int runIdeviceInstaller(Invocation& call) {
  std::vector<std::string> rest;
  const std::string udid = takeUdid(call.args, rest);
  const std::string mode = rest.empty() ? "" : rest[0];
  const bool optionForm =
      mode == "-i" || mode == "--install" || mode == "-l" || mode == "--list-apps";
  const bool commandForm = mode == "install" || mode == "list";
  if (optionForm && call.fault("refuse-i")) {
    printErrorLine("ideviceinstaller: unrecognized option '" + mode + "'");
    printErrorLine("Unknown option " + mode);
    printErrorLine("Usage: ideviceinstaller [OPTIONS] COMMAND");
    return 1;
  }
  if (!optionForm && !commandForm) return installerUsage("ERROR: No mode/command was supplied.");
  const bool installing = mode == "-i" || mode == "--install" || mode == "install";
  if (installing && rest.size() < 2) return installerUsage("ERROR: No file was supplied.");

  bool reachable = true;
  const json device = findDevice(visibleDevices(call, reachable), udid);
  if (device.is_null()) {
    printErrorLine(udid.empty() ? "No device found." : "No device found with udid " + udid + ".");
    return kNoDevice;
  }
  if (call.fault("fail")) {
    printErrorLine("Could not connect to lockdownd: SSL error (-5). Exiting.");
    return 1;
  }
  return installing ? installApp(call, device, rest[1]) : listApps(device);
}
