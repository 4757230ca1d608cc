// The simulated libimobiledevice tools idevice_id, ideviceinfo
// (libimobiledevice 1.3.0 of Debian 12, or 1.4.0: tools/idevice_id.c,
// tools/ideviceinfo.c) and ideviceinstaller (1.1.1 of Debian 12, or 1.2.0:
// src/ideviceinstaller.c), with their messages, streams and exit codes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

// Whether the state asks for libimobiledevice 1.4.0's output rather than
// Debian 12's 1.3.0.
bool newLibrary(const Invocation& call) {
  return call.state.version("libimobiledevice", "1.3.0") != "1.3.0";
}

std::string scalarText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// ideviceinfo's text form of a value. 1.3.0 (common/utils.c,
// plist_print_to_stream): an array item's index "N: " on a line of its own,
// then the dictionary's " key: value" lines. 1.4.0 prints through
// libplist's "limd" format (src/out-limd.c): the first member follows the
// index on the same line.
void printValue(const json& value, bool limd) {
  if (value.is_string()) {
    printLine(value.get<std::string>());
    return;
  }
  if (!value.is_array()) {
    printLine(value.dump());
    return;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string index = std::to_string(i) + ": ";
    if (!value[i].is_object() || value[i].empty()) {
      printLine(index + (value[i].is_object() ? "" : scalarText(value[i])));
      continue;
    }
    bool first = true;
    if (!limd) printLine(index);
    for (const auto& [key, v] : value[i].items()) {
      printLine((limd && first ? index : std::string(" ")) + key + ": " + scalarText(v));
      first = false;
    }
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

void printRaw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printRawError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The two command lines: 1.1.1 (Debian 12) takes modes as options ("-i
// FILE", "-l"); 1.2.0 takes commands ("install FILE", "list") and refuses
// the old options. Picked by the state's "versions": {"ideviceinstaller"}.
bool newInstaller(const Invocation& call) {
  return call.state.version("ideviceinstaller", "1.1.1") != "1.1.1";
}

// print_usage of ideviceinstaller.c at each version: 1.1.1 on stdout, 1.2.0
// on stderr when it is an error.
std::string installerUsage(bool newer) {
  if (!newer)
    return "Usage: ideviceinstaller OPTIONS\n\nManage apps on iOS devices.\n\nOPTIONS:\n"
           "  -u, --udid UDID\tTarget specific device by UDID.\n"
           "  -l, --list-apps\tList apps, possible options:\n"
           "  -i, --install ARCHIVE\tInstall app from package file specified by ARCHIVE.\n"
           "                       \tARCHIVE can also be a .ipcc file for carrier bundles.\n\n"
           "Homepage:    <https://libimobiledevice.org>\n";
  return "Usage: ideviceinstaller OPTIONS\n\nManage apps on iOS devices.\n\nCOMMANDS:\n"
         "  list                List installed apps. Options:\n"
         "  install PATH        Install app from package file specified by PATH.\n"
         "                      PATH can also be a .ipcc file for carrier bundles.\n\nOPTIONS:\n"
         "  -u, --udid UDID     Target specific device by UDID\n\n"
         "Homepage:    <https://libimobiledevice.org>\n";
}

// A refused command line: exit 2 with the usage text (parse_opts).
int refuseSyntax(bool newer, const std::string& problem, bool problemOnStdout) {
  if (!problem.empty()) {
    if (problemOnStdout)
      printRaw(problem);
    else
      printRawError(problem);
  }
  if (newer)
    printRawError(installerUsage(true));
  else
    printRaw(installerUsage(false));
  return 2;
}

// The exit status of "return -1" in 1.1.1 and of EXIT_FAILURE in 1.2.0.
int failureStatus(bool newer) { return newer ? 1 : kNoDevice; }

// status_cb of ideviceinstaller.c: each status on its own "\r" line, a line
// feed whenever the status changes and after "Complete".
const std::pair<const char*, int> kInstallSteps[] = {
    {"CreatingStagingDirectory", 5}, {"ExtractingPackage", 15}, {"InstallingApplication", 60}};

void printStatus(const char* status, int percent, bool first) {
  printRaw(std::string(first ? "" : "\n") + "\rInstall: " + status + " (" +
           std::to_string(percent) + "%)");
}

// The phone is unplugged while the installer waits for it: the device
// event callback says so and the wait ends with status 0.
int deviceRemoved(Invocation& call, const json& device) {
  printRawError("ideviceinstaller: Device removed\n");
  call.state.removeDevice(textOf(device, "udid"));
  return 0;
}

// afc_upload_file failing: 1.1.1 reports it and still ends with status 0;
// 1.2.0 prints "FAILED" and ends with EXIT_FAILURE.
int transferCut(bool newer, bool carrier) {
  if (carrier) {
    printRawError("AFC Write error!\nError: wrote only 0 of 16384\n");
    return newer ? 1 : kNoDevice;
  }
  printRawError("AFC Write error: 4\nError: wrote only 0 of 65536\n");
  if (newer) {
    printRaw("FAILED\n");
    return 1;
  }
  return 0;
}

// Prints the steps up to the phone's answer; false when the phone was
// unplugged meanwhile ("unplug").
bool installSteps(Invocation& call) {
  bool first = true;
  for (const auto& [status, percent] : kInstallSteps) {
    printStatus(status, percent, first);
    first = false;
    if (call.fault("unplug")) return false;
  }
  return true;
}

// A carrier profile replaces the phone's carrier bundle of the same id (or
// adds one), so that ideviceinfo then reports the new version.
int installCarrierProfile(Invocation& call, const json& device, const std::string& path) {
  const bool newer = newInstaller(call);
  const std::string name = std::filesystem::path(path).filename().string();
  const std::optional<CarrierProfile> profile = readCarrierProfile(path);
  if (!profile) {
    // zip_open refuses it before anything reaches the phone (ZIP_ENOZIP).
    printRawError("ERROR: zip_open: " + path + ": 19\n");
    return failureStatus(newer);
  }
  printRaw("Uploading " + name + " package contents... ");
  if (call.fault("exit0-failed-transfer")) return transferCut(newer, true);
  printRaw("DONE.\n");
  // The bundle id is read only from an app's Info.plist; for a profile it
  // stays NULL, which glibc prints as "(null)".
  printRaw("Installing '(null)'\n");
  if (!installSteps(call)) return deviceRemoved(call, device);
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
  if (!stored) return deviceRemoved(call, device);
  printRaw("\n\rInstall: Complete\n");
  return 0;
}

int installApp(Invocation& call, const json& device, const std::string& path) {
  const bool newer = newInstaller(call);
  if (!fileExists(path)) {
    printRawError(newer ? "ERROR: stat: " + path + ": No such file or directory\n"
                        : "ERROR: stat: " + path + ": No such file or directory\n");
    return newer ? 1 : kNoDevice;
  }
  if (isCarrierProfilePath(path)) return installCarrierProfile(call, device, path);
  printRaw("Copying '" + path + "' to device... ");
  if (call.fault("exit0-failed-transfer")) return transferCut(newer, false);
  printRaw("DONE.\n");
  const std::string bundleId = packageBundleId(path);
  printRaw("Installing '" + bundleId + "'\n");
  if (!installSteps(call)) return deviceRemoved(call, device);
  if (!call.state.addInstalled(textOf(device, "udid"), bundleId))
    return deviceRemoved(call, device);
  printRaw("\n\rInstall: Complete\n");
  return 0;
}

// print_apps of each version: a header line, then one line per user app.
int listApps(const Invocation& call, const json& device) {
  const bool newer = newInstaller(call);
  printLine(newer ? "CFBundleIdentifier, CFBundleShortVersionString, CFBundleDisplayName"
                  : "CFBundleIdentifier, CFBundleVersion, CFBundleDisplayName");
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
    return kNoDevice;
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
    // 1.3.0 printed this on stdout; 1.4.0 moved it to stderr.
    const std::string text =
        udid.empty() ? "ERROR: No device found!" : "ERROR: Device " + udid + " not found!";
    if (newLibrary(call))
      printErrorLine(text);
    else
      printLine(text);
    return kNoDevice;
  }
  if (call.fault("fail")) {
    printErrorLine("ERROR: Could not connect to lockdownd: SSL error (-5)");
    return kNoDevice;
  }
  const json values = lockdownValues(device);
  if (key.empty()) {
    for (const auto& [k, v] : values.items())
      if (v.is_string()) printLine(k + ": " + v.get<std::string>());
    return 0;
  }
  if (key == "DeviceName" && call.fault("no-name")) return 0;
  if (values.contains(key)) printValue(values[key], newLibrary(call));
  return 0;
}

int runIdeviceInstaller(Invocation& call) {
  std::vector<std::string> rest;
  const std::string udid = takeUdid(call.args, rest);
  const bool newer = newInstaller(call);
  std::string mode;
  std::string file;
  if (!newer) {
    // 1.1.1 parse_opts: modes are options; anything left over is refused.
    std::vector<std::string> loose;
    for (size_t i = 0; i < rest.size(); ++i) {
      if ((rest[i] == "-i" || rest[i] == "--install") && i + 1 < rest.size()) {
        mode = "install";
        file = rest[++i];
      } else if (rest[i] == "-l" || rest[i] == "--list-apps") {
        mode = "list";
      } else if (rest[i].rfind("-", 0) == 0) {
        return refuseSyntax(
            false, "ideviceinstaller: invalid option -- '" + rest[i].substr(1) + "'\n", false);
      } else {
        loose.push_back(rest[i]);
      }
    }
    if (mode.empty() || !loose.empty())
      return refuseSyntax(false, mode.empty() ? "ERROR: No mode/command was supplied.\n" : "",
                          true);
  } else {
    // 1.2.0 parse_opts: getopt knows no -i or -l any more.
    for (const std::string& a : rest)
      if (a.size() > 1 && a[0] == '-' && a[1] != '-')
        return refuseSyntax(true, "ideviceinstaller: invalid option -- '" + a.substr(1, 1) + "'\n",
                            false);
    if (rest.empty()) return refuseSyntax(true, "ERROR: Missing command.\n\n", false);
    mode = rest[0];
    if (mode != "install" && mode != "list")
      return refuseSyntax(true, "ERROR: Invalid command '" + mode + "'.\n\n", false);
    if (mode == "install") {
      if (rest.size() < 2)
        return refuseSyntax(true, "ERROR: Missing filename for 'install' command.\n\n", false);
      file = rest[1];
    }
  }

  bool reachable = true;
  const json device = findDevice(visibleDevices(call, reachable), udid);
  if (device.is_null()) {
    printRawError(udid.empty() ? "No device found.\n"
                               : "No device found with udid " + udid + ".\n");
    return failureStatus(newer);
  }
  if (call.fault("fail")) {
    printRawError(newer ? "Could not connect to lockdownd: SSL error. Exiting.\n"
                        : "Could not connect to lockdownd. Exiting.\n");
    return failureStatus(newer);
  }
  return mode == "install" ? installApp(call, device, file) : listApps(call, device);
}
