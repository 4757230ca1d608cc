// The simulated go-ios `ios` 1.2.0: JSON log lines on stderr in slog's
// layout (time, level, msg, attributes; cli_setup.go configureCLI), data on
// stdout through encoding/json (main.go convertToJSONString).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "package_id.h"
#include "tools.h"

using nlohmann::json;

namespace {

struct GoCommand {
  std::vector<std::string> words;            // "install", "tunnel" "ls"
  std::map<std::string, std::string> flags;  // "--udid" -> value
  std::set<std::string> switches;            // "--list"
};

GoCommand parse(const std::vector<std::string>& args) {
  GoCommand c;
  for (const std::string& a : args) {
    if (a.rfind("--", 0) != 0) {
      c.words.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    if (eq == std::string::npos)
      c.switches.insert(a);
    else
      c.flags[a.substr(0, eq)] = a.substr(eq + 1);
  }
  return c;
}

std::string flag(const GoCommand& c, const std::string& name) {
  auto it = c.flags.find(name);
  return it == c.flags.end() ? "" : it->second;
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const long long nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
      1000000000LL;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%09lldZ", nanos);
  return std::string(date) + frac;
}

// A JSON string as Go's encoding/json writes it: it also escapes "&", "<"
// and ">" (encoding/json/encode.go, HTMLEscape is on by default).
std::string goJson(const json& value) {
  const std::string plain = value.dump();
  std::string out;
  for (const char c : plain) {
    if (c == '&')
      out += "\\u0026";
    else if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else
      out += c;
  }
  return out;
}

// {"time":...,"level":...,"msg":...[,attributes]} on stderr.
void logAttrs(const std::string& level, const std::string& msg,
              const std::vector<std::pair<std::string, json>>& attrs) {
  std::string line = "{\"time\":" + json(timestamp()).dump() + ",\"level\":" + json(level).dump() +
                     ",\"msg\":" + goJson(msg);
  for (const auto& [key, value] : attrs) line += "," + json(key).dump() + ":" + goJson(value);
  printErrorLine(line + "}");
}

void logLine(const std::string& level, const std::string& msg, const std::string& err = "") {
  if (err.empty())
    logAttrs(level, msg, {});
  else
    logAttrs(level, msg, {{"err", err}});
}

// exitIfError in main.go: the message at error level, exit status 1.
int deviceNotFound(const std::string& udid) {
  logLine("ERROR", "Device not found: " + udid, "device not found");
  return 1;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string appName(const std::string& bundleId) {
  const size_t dot = bundleId.rfind('.');
  return dot == std::string::npos ? bundleId : bundleId.substr(dot + 1);
}

int list(const Invocation& call, const std::vector<json>& devices) {
  if (call.fault("log-only")) {
    logLine("INFO", "listening for device events");
    logLine("INFO", "usbmuxd connection closed");
    return 0;
  }
  json udids = json::array();
  for (const json& d : devices) udids.push_back(textOf(d, "udid"));
  printLine(json{{"deviceList", udids}}.dump());
  return 0;
}

int deviceName(const Invocation& call, const json& device, const GoCommand& c) {
  const std::string udid = flag(c, "--udid");
  if (device.is_null()) return deviceNotFound(udid);
  if (call.fault("no-name")) {
    logLine("INFO", "connecting to lockdown");
    logLine("INFO", "lockdown session started");
    return 0;
  }
  // main.go printDeviceName: {"devicename": …} unless told --nojson.
  if (c.switches.count("--nojson"))
    printLine(textOf(device, "name"));
  else
    printLine("{\"devicename\":" + goJson(textOf(device, "name")) + "}");
  return 0;
}

int install(Invocation& call, const json& device, const GoCommand& c) {
  const std::string udid = flag(c, "--udid");
  if (device.is_null()) return deviceNotFound(udid);
  const std::string path = flag(c, "--path");
  // main.go installApp, ios/zipconduit/zipconduit_installer.go.
  logAttrs("INFO", "installing", {{"appPath", path}, {"device", textOf(device, "udid")}});
  if (!fileExists(path)) {
    logLine("ERROR", "failed writing", "stat " + path + ": no such file or directory");
    return 1;
  }
  // A refused package or a transfer cut short ends in exitIfError: status 1.
  if (call.fault("error-log")) {
    logLine("ERROR", "failed writing",
            "installation failed: ApplicationVerificationFailed: Failed to verify code signature");
    return 1;
  }
  if (call.fault("exit0-failed-transfer")) {
    logLine("ERROR", "failed writing", "write unix @->/var/run/usbmuxd: write: broken pipe");
    return 1;
  }
  for (const auto& [status, percent] : {std::pair<const char*, int>{"CreatingStagingDirectory", 5},
                                        {"ExtractingPackage", 15},
                                        {"InstallingApplication", 60}})
    logAttrs("INFO", "installing",
             {{"module", "go-ios/zipconduit"}, {"status", status}, {"percentComplete", percent}});
  // A transfer long enough for a test to cut the application short in it.
  if (call.fault("slow-install")) std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string bundleId = packageBundleId(path);
  if (!call.state.addInstalled(textOf(device, "udid"), bundleId)) {
    logLine("ERROR", "failed installing", "lost connection to the device");
    return 1;
  }
  logAttrs("INFO", "installation successful", {{"module", "go-ios/zipconduit"}});
  return 0;
}

int apps(const Invocation& call, const json& device, const GoCommand& c) {
  if (device.is_null()) return deviceNotFound(flag(c, "--udid"));
  // main.go printInstalledApps.
  if (call.fault("error-log")) {
    logLine("ERROR", "browsing user apps failed", "lockdown: InvalidService");
    return 1;
  }
  const std::vector<std::string> ids = installedOf(device);
  if (!c.switches.count("--list")) {
    json out = json::array();
    for (const std::string& id : ids)
      out.push_back({{"CFBundleIdentifier", id}, {"CFBundleName", appName(id)}});
    printLine(out.dump());
    return 0;
  }
  for (const std::string& id : ids) printLine(id + " " + appName(id) + " 1.0");
  return 0;
}

// One line of usbmuxd's listen stream as go-ios prints it.
std::string deviceEvent(const std::string& type, int id, const std::string& udid) {
  json properties = {{"ConnectionSpeed", 480000000},
                     {"ConnectionType", "USB"},
                     {"DeviceID", id},
                     {"LocationID", 0},
                     {"ProductID", 4776},
                     {"SerialNumber", udid}};
  return json{{"MessageType", type}, {"DeviceID", id}, {"Properties", properties}}.dump();
}

// `ios listen`: an "Attached" line for each phone present at the start (as
// usbmuxd greets a new listener), then "Attached" or "Detached" whenever
// the state file's phones change. Runs until killed, or until its parent
// is gone. Faults: "listen-missing" (an older go-ios: usage, exit 1),
// "listen-exit" (ends at once), "listen-silent" (prints nothing),
// "listen-garbage" (noise and a 10 MB line before the events).
int listen(const Invocation& call) {
  if (call.fault("listen-missing")) {
    printErrorLine("Usage:\n  ios list [options] [--details]\n  ios devicename [options]");
    return 1;
  }
  if (call.fault("listen-exit")) return 0;
  const bool silent = call.fault("listen-silent");
  if (call.fault("listen-garbage")) {
    printLine("{\"MessageType\": [[[[[");
    printLine("not json at all \x01\x02");
    printLine("{\"MessageType\":42}");
    printLine(std::string(10 << 20, 'x'));
  }
  const pid_t parent = ::getppid();
  std::map<std::string, int> attached;  // udid -> usbmuxd device id
  int nextId = 1;
  for (;;) {
    std::set<std::string> now;
    for (const json& d : PhoneState::load().devices()) now.insert(textOf(d, "udid"));
    for (auto it = attached.begin(); it != attached.end();) {
      if (now.count(it->first)) {
        ++it;
        continue;
      }
      if (!silent) printLine(deviceEvent("Detached", it->second, ""));
      it = attached.erase(it);
    }
    for (const std::string& udid : now) {
      if (attached.count(udid)) continue;
      attached[udid] = nextId++;
      if (!silent) printLine(deviceEvent("Attached", attached[udid], udid));
    }
    if (::getppid() != parent) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The live tunnel's process id sits beside the state file while it runs.
std::string tunnelMarkPath() {
  const char* state = std::getenv("ZZ_IPHONE_STATE");
  return state && *state ? std::string(state) + ".tunnel" : "";
}

bool tunnelAlive() {
  std::ifstream in(tunnelMarkPath());
  long pid = 0;
  return in >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// `ios tunnel ls`: the live tunnel with its address and rsdPort; without
// one (and without an agent to ask) it fails as go-ios does.
int tunnelList(const json& device) {
  if (!tunnelAlive()) {
    logLine("ERROR", "failed to get tunnel infos",
            "TunnelInfoForDevice: failed to get tunnel info: Get "
            "\"http://127.0.0.1:60105/tunnels\": dial tcp 127.0.0.1:60105: connect: connection "
            "refused");
    return 1;
  }
  json tunnel = {{"address", "fd17:3c49:a5e1::1"},
                 {"rsdPort", 58783},
                 {"udid", device.is_null() ? "" : textOf(device, "udid")},
                 {"userspaceTun", true},
                 {"userspaceTunPort", 60106}};
  printLine(json::array({tunnel}).dump());
  return 0;
}

// `ios tunnel start --userspace`: runs until the state file goes (the test
// is over) or a minute has passed, logging as go-ios does; ready (listed by
// `tunnel ls`) shortly after its start while a phone is attached, never
// without one. Faults: "tunnel-bind" (the port is held by an old process),
// "tunnel-panic", "tunnel-silent" (prints nothing, never ready),
// "tunnel-slow" (logs for seconds before it is ready).
int tunnelStart(const Invocation& call, const GoCommand& c) {
  // cmd_tunnel.go: without --userspace a kernel tunnel needs root.
  if (!c.switches.count("--userspace") && ::geteuid() != 0) {
    logLine("ERROR",
            "If --userspace is not set, we need sudo, an admin shell on Windows, or CAP_NET_ADMIN "
            "on Linux",
            "operation not permitted");
    return 1;
  }
  if (c.switches.count("--userspace") && !call.fault("tunnel-silent"))
    logLine("INFO", "Using userspace networking");
  // The pair records go to --pair-record-path, else to the working folder
  // (ios/tunnel/pairrecord.go getOrCreateSelfIdentity).
  std::string records = flag(c, "--pair-record-path");
  if (records.empty()) records = ".";
  const std::string identity = records + "/selfIdentity.plist";
  if (!fileExists(identity)) {
    std::ofstream out(identity, std::ios::binary);
    if (!(out << "bplist00")) {
      logLine("ERROR", "could not creat pair record manager",
              "NewPairRecordManager: failed to get self identity: createSelfIdentity: failed to "
              "open file for writing: open " +
                  identity + ": " +
                  (::access(records.c_str(), F_OK) == 0 ? "permission denied"
                                                        : "no such file or "
                                                          "directory"));
      return 1;
    }
  }
  if (call.fault("tunnel-bind")) {
    logLine("INFO", "Tunnel server started");
    logLine("ERROR", "failed to start tunnel server",
            "ServeTunnelInfo: failed to start http server: listen tcp 127.0.0.1:60105: bind: "
            "address already in use");
    return 1;
  }
  if (call.fault("tunnel-panic")) {
    printErrorLine("panic: runtime error: invalid memory address or nil pointer dereference");
    printErrorLine("[signal SIGSEGV: segmentation violation code=0x1 addr=0x0 pc=0x8d2f1a]");
    printErrorLine("\ngoroutine 1 [running]:\nmain.startTunnel(...)");
    return 2;
  }
  // main.go startTunnel: the manager looks for phones every second and
  // serves the tunnel list; a tunnel appears once a phone is attached.
  const bool silent = call.fault("tunnel-silent");
  const auto readyAfter = std::chrono::milliseconds(call.fault("tunnel-slow") ? 5000 : 150);
  const auto began = std::chrono::steady_clock::now();
  const std::string mark = tunnelMarkPath();
  if (!silent) logLine("INFO", "Tunnel server started");
  bool ready = false;
  for (int step = 0;; ++step) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (!fileExists(std::getenv("ZZ_IPHONE_STATE") ? std::getenv("ZZ_IPHONE_STATE") : "") ||
        elapsed > std::chrono::minutes(1))
      break;
    const bool phone = !PhoneState::load().devices().empty();
    if (!silent && !ready && phone && elapsed >= readyAfter) {
      std::ofstream(mark) << ::getpid() << "\n";
      logAttrs("INFO", "tunnel ready", {{"module", "go-ios/tunnel"}});
      ready = true;
    }
    if (!silent && !ready && step % 10 == 0)
      logAttrs("INFO", "waiting for device to be paired", {{"module", "go-ios/tunnel"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ready) std::remove(mark.c_str());
  return 0;
}

int usage() {
  printLine(
      "Usage:\n  ios list [options] [--details]\n  ios devicename [options]\n"
      "  ios install --path=<ipaOrAppFolder> [options]\n"
      "  ios apps [--system] [--all] [--list] [--filesharing] [options]\n"
      "  ios tunnel ls [options]\n  ios tunnel start [options] [--userspace]");
  return 1;
}

// The agent that ENABLE_GO_IOS_AGENT=user or kernel makes every command
// start before its own work: `ios tunnel start [--userspace]`, detached and
// left running (cli_setup.go startAgentFromEnvironment, ios/tunnel/
// tunnel_api.go RunAgent). Here it is only written to the call log, marked
// as started by the agent variable, so that a test sees every stray one.
void startAgent(const Invocation& call, const std::string& mode) {
  std::vector<std::string> args = {"tunnel", "start"};
  if (mode == "user") args.push_back("--userspace");
  call.state.logCall("ios", args, "agent");
}

}  // namespace

int runGoIos(Invocation& call) {
  const GoCommand c = parse(call.args);
  if (const char* agent = std::getenv("ENABLE_GO_IOS_AGENT");
      agent && (std::string(agent) == "user" || std::string(agent) == "kernel") && !tunnelAlive())
    startAgent(call, agent);
  // cli_setup.go warnIfAgentIsNotRunning: on every run while no tunnel
  // agent answers, whatever the command.
  if (!tunnelAlive() && !call.fault("tunnel-silent"))
    logLine("WARN",
            "go-ios agent is not running. You might need to start it with 'ios tunnel start' for "
            "ios17+. Use ENABLE_GO_IOS_AGENT=user for userspace tunnel or "
            "ENABLE_GO_IOS_AGENT=kernel for kernel tunnel for the experimental daemon mode.");
  const std::string command = c.words.empty() ? "" : c.words[0];
  const std::string udid = flag(c, "--udid");
  // usbmuxd does not answer: main.go printDeviceList, cli_device_resolution.go
  // resolveDevice (exitIfError, status 1).
  if (call.fault("fail")) {
    logLine("ERROR", command == "list" ? "failed getting device list" : "Device not found: " + udid,
            "dial unix /var/run/usbmuxd: connect: connection refused");
    return 1;
  }

  std::vector<json> devices = call.fault("empty") ? std::vector<json>{} : call.state.devices();
  json device = nullptr;
  for (const json& d : devices)
    if (udid.empty() || textOf(d, "udid") == udid) {
      device = d;
      break;
    }

  if (command == "listen") return listen(call);
  if (command == "list") return list(call, devices);
  if (command == "devicename") return deviceName(call, device, c);
  if (command == "install") return install(call, device, c);
  if (command == "apps") return apps(call, device, c);
  if (command == "tunnel" && c.words.size() > 1 && c.words[1] == "ls") return tunnelList(device);
  if (command == "tunnel" && c.words.size() > 1 && c.words[1] == "start")
    return tunnelStart(call, c);
  return usage();
}
