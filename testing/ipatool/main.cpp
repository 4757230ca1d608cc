// Simulated ipatool, following majd/ipatool v2.3.1 on the paths the
// application drives: "auth login|info|revoke" and "download", "--format
// json" with "--non-interactive". Outcomes Apple would decide are chosen by a
// scenario file (see scenario.h); the texts, JSON shapes, exit codes and
// streams are the real tool's.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account_vault.h"
#include "app_versions.h"
#include "ipa_builder.h"
#include "scenario.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Fields = nlohmann::ordered_json;

namespace {

struct Command {
  std::vector<std::string> words;  // positional words: "auth" "login", "download"
  std::map<std::string, std::string> flags;
  std::set<std::string> switches;
};

// Flags of cmd/root.go, cmd/auth.go, cmd/download.go, cmd/list_versions.go
// and cmd/get_version_metadata.go.
const std::set<std::string> kValueFlags = {"--email",
                                           "--password",
                                           "--auth-code",
                                           "--format",
                                           "--keychain-passphrase",
                                           "--app-id",
                                           "--bundle-identifier",
                                           "--output",
                                           "--external-version-id",
                                           "--platform",
                                           "-e",
                                           "-p",
                                           "-i",
                                           "-b",
                                           "-o"};
const std::set<std::string> kSwitches = {"--purchase", "--non-interactive", "--verbose"};

bool g_verbose = false;

// zerolog's RFC 3339 time field.
std::string now() {
  char buf[32];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// One "--format json" line: zerolog writes the level, the fields in the
// order they were added, the time, then the message (pkg/log/logger.go);
// every level goes to stdout (cmd/common.go newLogger).
void emit(const std::string& level, Fields fields, const std::string& message = "") {
  Fields line = {{"level", level}};
  for (auto& [key, value] : fields.items()) line[key] = value;
  line["time"] = now();
  if (!message.empty()) line["message"] = message;
  std::cout << line.dump() << std::endl;
}

void info(Fields fields, const std::string& message = "") {
  emit("info", std::move(fields), message);
}

void debug(Fields fields, const std::string& message = "") {
  if (g_verbose) emit("debug", std::move(fields), message);
}

// cmd/root.go Execute: the error, with Apple's answer in a debug line first
// when verbose, exit status 1.
int fail(const std::string& error, const json& metadata = nullptr) {
  if (!metadata.is_null())
    debug({{"error", error}, {"metadata", metadata}});
  else
    debug({{"error", error}});
  emit("error", {{"error", error}, {"success", false}});
  return 1;
}

// Apple's parsed answer as the debug line shows it (pkg/http/result.go).
json appleAnswer(const json& data) {
  return {{"Data", data}, {"Headers", {{"Server", "Apple"}}}, {"StatusCode", 200}};
}

[[noreturn]] void hangForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A Go panic: runtime text on stderr, exit status 2.
[[noreturn]] void crash(const std::string& what) {
  std::cerr << "panic: " << what << "\n\ngoroutine 1 [running]:\nmain.main()\n"
            << "\t/src/main.go:12 +0x1d" << std::endl;
  std::_Exit(2);
}

void sleepMs(long long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string flag(const Command& c, const std::string& name, const std::string& shortName = "") {
  auto it = c.flags.find(name);
  if (it == c.flags.end() && !shortName.empty()) it = c.flags.find(shortName);
  return it == c.flags.end() ? "" : it->second;
}

// cmd/constants.go: "$HOME/.ipatool" (pkg/util/machine: HOME only).
std::string configDir() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.ipatool";
}

void logArgs(const Scenario& s, int argc, char** argv) {
  const std::string file = s.text("argsLog");
  if (file.empty()) return;
  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::ofstream(file, std::ios::app) << args.dump() << "\n";
}

bool socketAnswers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  path.copy(addr.sun_path, path.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The session bus socket ipatool's keyring would reach: godbus takes
// DBUS_SESSION_BUS_ADDRESS (unix paths only here), else
// $XDG_RUNTIME_DIR/bus; "" when none answers.
std::string sessionBusSocket() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address && std::string(address) != "autolaunch:") {
    std::string rest = address;
    while (!rest.empty()) {
      const size_t semi = rest.find(';');
      const std::string entry = rest.substr(0, semi);
      rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
      static const std::string kUnix = "unix:";
      const size_t key = entry.find("path=");
      if (!entry.starts_with(kUnix) || key == std::string::npos) continue;
      const std::string path = entry.substr(key + 5, entry.find(',', key) - key - 5);
      if (socketAnswers(path)) return path;
    }
    return "";
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = std::string(runtime ? runtime : "") + "/bus";
  return runtime && socketAnswers(path) ? path : "";
}

// The keyring of cmd/common.go newKeychain: the Secret Service when a
// session bus answers (taken to have a provider), else the file backend in
// "$HOME/.ipatool" under the passphrase. The simulated Secret Service keeps
// its item beside the bus socket, outside HOME, unencrypted.
struct Keyring {
  bool secretService = false;
  std::string dir;

  static Keyring open() {
    Keyring k;
    const std::string bus = sessionBusSocket();
    k.secretService = !bus.empty();
    k.dir = k.secretService ? (fs::path(bus).parent_path() / "ipatool-sim-secret-service").string()
                            : configDir();
    return k;
  }
};

// util.Must over a cookie jar whose file no longer parses (cmd/common.go
// newCookieJar, juju/persistent-cookiejar's load).
const char* kCookiePanic = "cannot load cookies: unexpected EOF";

const char* kItemNotFound = "The specified item could not be found in the keyring";

// keychain.Get("account") as AccountInfo words its failures
// (pkg/appstore/appstore_account_info.go, pkg/keychain/keychain_get.go).
bool loadAccount(const Keyring& ring, const std::string& passphrase, bool interactive,
                 json& account, int& exitCode) {
  const std::string file = ring.dir + "/account";
  if (!fs::exists(file)) {
    exitCode = fail(std::string("failed to get account: failed to get item: ") + kItemNotFound);
    return false;
  }
  if (ring.secretService) {
    std::ifstream in(file);
    account = json::parse(in, nullptr, false);
    return true;
  }
  if (passphrase.empty() && !interactive) {
    exitCode = fail(
        "failed to get account: failed to get item: keychain passphrase is required when not "
        "running in interactive mode; use the \"--keychain-passphrase\" flag");
    return false;
  }
  const VaultResult r = readAccount(ring.dir, passphrase);
  if (r.status == VaultRead::Ok) {
    account = r.account;
    return true;
  }
  // jose2go's AES key unwrap, the first check a wrong passphrase meets.
  exitCode = fail(
      "failed to get account: failed to get item: aes.KeyUnwrap(): integrity check "
      "failed.");
  return false;
}

bool saveAccount(const Keyring& ring, const std::string& passphrase, bool interactive,
                 const json& account, std::string& error) {
  if (ring.secretService) {
    std::error_code ec;
    fs::create_directories(ring.dir, ec);
    std::ofstream(ring.dir + "/account", std::ios::trunc) << account.dump();
    return true;
  }
  if (passphrase.empty() && !interactive) {
    error =
        "keychain passphrase is required when not running in interactive mode; use the "
        "\"--keychain-passphrase\" flag";
    return false;
  }
  if (writeAccount(ring.dir, passphrase, account)) return true;
  error = "open " + ring.dir + "/account: permission denied";
  return false;
}

// Every request goes through the persistent cookie jar, saved after each
// answer (pkg/http/client.go).
void touchCookies() { std::ofstream(configDir() + "/cookies", std::ios::trunc) << "[]\n"; }

// cmd/auth.go loginCmd over pkg/appstore/appstore_login.go.
int login(const Command& c, const Scenario& s, const Keyring& ring, const std::string& passphrase,
          bool interactive) {
  const std::string email = flag(c, "--email", "-e");
  const std::string password = flag(c, "--password", "-p");
  const std::string code = flag(c, "--auth-code");
  if (password.empty() && !interactive)
    return fail(
        "password is required when not running in interactive mode; use the \"--password\" "
        "flag");
  debug({{"password", password}, {"email", email}, {"authCode", code.empty() ? "<nil>" : code}},
        "logging in");
  sleepMs(s.number("loginDelayMs"));
  const std::string outcome = s.text("login", "ok");
  if (outcome == "hang") hangForever();
  if (outcome == "crash") crash("runtime error: invalid memory address or nil pointer dereference");
  if (outcome == "unreachable")
    return fail(
        "failed to get bag: failed to send http request: request failed: Get "
        "\"https://init.itunes.apple.com/bag.xml?guid=0A1B2C3D4E5F\": dial tcp: lookup "
        "init.itunes.apple.com: no such host");
  touchCookies();
  if (outcome == "tooMany")
    return fail("too many attempts", appleAnswer({{"FailureType", ""}, {"CustomerMessage", ""}}));
  if (outcome == "disabled") return fail("account is disabled");
  const std::string expected = s.text("password");
  const bool rightPassword = expected.empty() || password == expected;
  const std::string wantedCode = s.text("twoFactorCode");
  // Apple answers a password without the code, and a wrong password, with
  // "BadLogin"; ipatool takes that for a code request and, without a
  // terminal, tells the user to run again with "--auth-code" (exit 0).
  if (code.empty() && !wantedCode.empty()) {
    info({},
         "2FA code is required; run the command again and supply a code using the "
         "`--auth-code` flag");
    return 0;
  }
  if (!rightPassword && code.empty())
    return fail("Check the account information you entered and try again.",
                appleAnswer({{"FailureType", "-5000"},
                             {"CustomerMessage",
                              "Check the account information you entered and try again."}}));
  // A wrong password or code together with a code: Apple's "5005" without
  // a message.
  if (!rightPassword || code != wantedCode)
    return fail(
        "something went wrong",
        appleAnswer({{"FailureType", "5005"}, {"CustomerMessage", ""}, {"PasswordToken", ""}}));
  const json account = {{"email", email},
                        {"passwordToken", "sim-password-token"},
                        {"directoryServicesIdentifier", "12345678901"},
                        {"name", "Test User"},
                        {"storeFront", "143469-16,29"},
                        {"password", password},
                        {"pod", "21"}};
  // "noAccountSaved": the keyring took the item but kept nothing (a
  // Secret Service provider that loses it) - a fault, not a text.
  if (outcome != "noAccountSaved") {
    std::string error;
    if (!saveAccount(ring, passphrase, interactive, account, error))
      return fail("failed to save account in keychain: failed to set item: " + error);
  }
  // Apple's account answer may leave the address out.
  info({{"name", "Test User"}, {"email", s.text("accountEmail", email)}, {"success", true}});
  return 0;
}

int authInfo(const Scenario& s, const Keyring& ring, const std::string& passphrase,
             bool interactive) {
  const std::string outcome = s.text("info", "ok");
  if (outcome == "hang") hangForever();
  if (outcome == "crash") crash(kCookiePanic);
  json account;
  int rc = 1;
  if (!loadAccount(ring, passphrase, interactive, account, rc)) return rc;
  info({{"name", account.value("name", "")},
        {"email", account.value("email", "")},
        {"success", true}});
  return 0;
}

// pkg/appstore/appstore_revoke.go: the file backend removes the file
// without the passphrase; the Secret Service without the item's collection
// answers "not found".
int revoke(const Keyring& ring) {
  const std::string prefix = "failed to remove account from keychain: failed to remove item: ";
  if (ring.secretService) {
    if (!fs::exists(ring.dir)) return fail(prefix + kItemNotFound);
    std::error_code ec;
    fs::remove(ring.dir + "/account", ec);
  } else if (std::string error; !removeAccount(ring.dir, error)) {
    return fail(prefix + error);
  }
  info({{"success", true}});
  return 0;
}

// The package bytes the tool "downloads": a file named by the scenario
// (streamed, so a 1 GiB package never sits in memory) or one built here.
struct Package {
  std::string bytes;
  std::ifstream file;
  uint64_t size = 0;

  bool read(char* out, size_t n) {
    if (file.is_open()) return static_cast<bool>(file.read(out, static_cast<std::streamsize>(n)));
    return false;
  }
};

// Writes the first `upTo` bytes of the package to path at the scenario's
// rate. Without a terminal ipatool draws no progress bar (cmd/download.go):
// the file's growth is the only sign of progress.
bool writeSlowly(const std::string& path, Package& package, uint64_t upTo, long long rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const size_t chunk = rate > 0 ? static_cast<size_t>(std::max<long long>(rate / 20, 1)) : 1 << 20;
  std::string buffer(chunk, '\0');
  for (uint64_t at = 0; at < upTo; at += chunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, upTo - at));
    const char* data = buffer.data();
    if (package.file.is_open()) {
      if (!package.read(buffer.data(), n)) return false;
    } else {
      data = package.bytes.data() + at;
    }
    out.write(data, static_cast<std::streamsize>(n));
    out.flush();
    if (rate > 0) sleepMs(static_cast<long long>(n) * 1000 / rate);
  }
  return static_cast<bool>(out);
}

bool loadPackage(const Scenario& s, const std::string& appId, const std::string& bundleId,
                 const AppVersion* version, Package& package) {
  const std::string id = bundleId.empty() ? appId : bundleId;
  const std::string file = s.text("packageFile");
  if (!file.empty()) {
    package.file.open(file, std::ios::binary);
    std::error_code ec;
    package.size = fs::file_size(file, ec);
    return package.file.is_open() && !ec && package.size > 0;
  }
  // An entry of "apps" for this ID names the package's own facts.
  const json app = appEntry(s, appId, bundleId);
  auto fact = [&](const char* key, const std::string& fallback) {
    return app.is_object() && app.contains(key) && app[key].is_string()
               ? app[key].get<std::string>()
               : s.text(key, fallback);
  };
  IpaSpec spec;
  spec.bundleId = fact("bundleId", id.find('.') != std::string::npos ? id : "com.example.app");
  spec.displayName = fact("displayName", "Example");
  spec.version = version ? version->displayVersion : fact("version", "1.0");
  spec.minimumOS = version ? version->minimumOS : fact("minimumOS", "15.0");
  spec.binaryPlist = s.text("plist", "xml") == "binary";
  spec.paddingBytes = s.number("ipaPaddingBytes", 64 * 1024);
  package.bytes = buildIpa(spec);
  package.size = package.bytes.size();
  return package.size > 0;
}

// Apple's refusal, at the download (pkg/appstore/appstore_download.go) or
// at the licence purchase that "--purchase" makes first
// (appstore_purchase.go).
int refusal(const Scenario& s, bool atPurchase) {
  const std::string message = s.text("customerMessage", "This item is no longer available.");
  const std::string failureType = s.text("failureType", "2059");
  const json answer = appleAnswer({{"FailureType", failureType}, {"CustomerMessage", message}});
  if (atPurchase)
    return fail("failed to purchase item with param 'STDQ': " +
                    (message.empty() ? std::string("something went wrong") : message),
                answer);
  return fail("received error: " + (message.empty() ? failureType : message), answer);
}

// The "-i"/"-b" checks every app command makes first: cobra parses the
// app ID as an int64, then RunE wants one of the two; "" when they pass.
std::string appFlagsError(const Command& c) {
  const std::string appId = flag(c, "--app-id", "-i");
  if (!appId.empty() && appId.find_first_not_of("0123456789") != std::string::npos)
    return "invalid argument \"" + appId +
           "\" for \"-i, --app-id\" flag: strconv.ParseInt: " + "parsing \"" + appId +
           "\": invalid syntax";
  if ((appId.empty() || appId == "0") && flag(c, "--bundle-identifier", "-b").empty())
    return "either the app ID or the bundle identifier must be specified";
  return "";
}

// Apple's answer to an external version identifier it does not know for
// the app: the download endpoint refuses the item.
int unknownVersion() {
  const std::string message = "The item you've requested is not currently available.";
  return fail("received error: " + message,
              appleAnswer({{"FailureType", "2040"}, {"CustomerMessage", message}}));
}

// What Apple's download endpoint answers the version queries
// (pkg/appstore/appstore_list_versions.go, appstore_get_version_metadata.go):
// "versions" in the scenario, else the refusals of "download" that come from
// the same endpoint. Returns -1 when the query goes ahead.
int versionQueryRefusal(const Scenario& s) {
  std::string outcome = s.text("versions");
  if (outcome.empty()) {
    const std::string download = s.text("download");
    if (download == "license" || download == "unavailable" || download == "expired")
      outcome = download;
  }
  sleepMs(s.number("versionsDelayMs"));
  if (outcome == "hang") hangForever();
  if (outcome == "crash") crash("runtime error: index out of range [0] with length 0");
  touchCookies();
  // Neither command buys a licence; an expired token is retried once after
  // a new sign-in with the saved password.
  if (outcome == "license") return fail("license is required");
  if (outcome == "unavailable") return refusal(s, false);
  if (outcome == "expired")
    return fail(s.text("relogin") == "code" ? "auth code is required"
                                            : "password token is expired");
  return -1;
}

// cmd/list_versions.go: the identifiers in Apple's order and the bundle ID
// of the looked-up app ("" when given an App Store ID).
int listVersions(const Command& c, const Scenario& s, const Keyring& ring,
                 const std::string& passphrase, bool interactive) {
  if (const std::string error = appFlagsError(c); !error.empty()) return fail(error);
  json account;
  int rc = 1;
  if (!loadAccount(ring, passphrase, interactive, account, rc)) return rc;
  if (const int refused = versionQueryRefusal(s); refused >= 0) return refused;
  const std::string appId = flag(c, "--app-id", "-i");
  const std::string bundleId = flag(c, "--bundle-identifier", "-b");
  json ids = json::array();
  for (const AppVersion& v : appVersions(s, appEntry(s, appId, bundleId))) ids.push_back(v.id);
  info({{"externalVersionIdentifiers", ids}, {"bundleID", bundleId}, {"success", true}});
  return 0;
}

// cmd/get_version_metadata.go: the display version and release date read
// from the version's Info.plist.
int versionMetadata(const Command& c, const Scenario& s, const Keyring& ring,
                    const std::string& passphrase, bool interactive) {
  if (!c.flags.count("--external-version-id"))
    return fail("required flag(s) \"external-version-id\" not set");
  if (const std::string error = appFlagsError(c); !error.empty()) return fail(error);
  json account;
  int rc = 1;
  if (!loadAccount(ring, passphrase, interactive, account, rc)) return rc;
  if (const int refused = versionQueryRefusal(s); refused >= 0) return refused;
  const std::string appId = flag(c, "--app-id", "-i");
  const std::string bundleId = flag(c, "--bundle-identifier", "-b");
  const std::string versionId = flag(c, "--external-version-id");
  const std::vector<AppVersion> versions = appVersions(s, appEntry(s, appId, bundleId));
  const AppVersion* version = findVersion(versions, versionId);
  if (!version) return unknownVersion();
  if (version->metadataFails)
    return fail("failed to read version metadata: info plist does not contain a release date");
  info({{"externalVersionID", versionId},
        {"displayVersion", version->displayVersion},
        {"releaseDate", version->releaseDate},
        {"success", true}});
  return 0;
}

// cmd/download.go over pkg/appstore/appstore_download.go.
int download(const Command& c, const Scenario& s, const Keyring& ring,
             const std::string& passphrase, bool interactive) {
  std::string outcome = s.text("download", "ok");
  const long long failTimes = s.number("downloadFailTimes", -1);
  if (outcome != "ok" && failTimes >= 0 && s.bump("download") >= failTimes) outcome = "ok";
  const std::string appId = flag(c, "--app-id", "-i");
  const std::string bundleId = flag(c, "--bundle-identifier", "-b");
  if (const std::string error = appFlagsError(c); !error.empty()) return fail(error);
  json account;
  int rc = 1;
  if (!loadAccount(ring, passphrase, interactive, account, rc)) return rc;
  const std::string id = bundleId.empty() ? appId : bundleId;
  std::string output = flag(c, "--output", "-o");

  // Nothing at all for a while (Apple has not answered yet), or for good.
  sleepMs(s.number("silentMs"));
  if (outcome == "hang" || outcome == "silent") hangForever();
  if (outcome == "crash") crash("runtime error: slice bounds out of range [:4] with capacity 0");
  touchCookies();
  // An expired token makes ipatool sign in again with the saved password;
  // Apple then wants a code, or the token stays refused through the
  // retries.
  if (outcome == "expired") {
    if (s.text("relogin") == "code") return fail("auth code is required");
    return fail("password token is expired");
  }
  const bool purchase = c.switches.count("--purchase") > 0;
  // Without a licence ipatool buys one first when told so; a paid app it
  // refuses to buy.
  if (outcome == "license") {
    if (!purchase) return fail("license is required");
    if (!bundleId.empty() && s.text("price") == "paid")
      return fail("purchasing paid apps is not supported");
    if (s.text("refusedAt") == "purchase") return refusal(s, true);
    // Bought, yet Apple still finds no licence on each of the 3 attempts.
    return fail("license is required");
  }
  if (outcome == "unavailable") return refusal(s, s.text("refusedAt") == "purchase");
  if (outcome == "noFile") {
    // A fault no real run shows: success without a package.
    info({{"output", output}, {"purchased", false}, {"success", true}});
    return 0;
  }

  // "--external-version-id": that version, else the newest.
  const std::string versionId = flag(c, "--external-version-id");
  const std::vector<AppVersion> versions = appVersions(s, appEntry(s, appId, bundleId));
  const AppVersion* version = versionId.empty() ? nullptr : findVersion(versions, versionId);
  if (!versionId.empty() && !version) return unknownVersion();

  Package package;
  if (!loadPackage(s, appId, bundleId, version, package))
    return fail("failed to download file: failed to open file: no package");
  if (output.empty() || fs::is_directory(output)) {
    // resolveDestinationPath: <bundle>_<id>_<version>.ipa in the folder.
    const std::string dir = output.empty() ? fs::current_path().string() : output;
    output = dir + "/" + (bundleId.empty() ? "" : bundleId + "_") + appId +
             (appId.empty() ? "" : "_") +
             (version ? version->displayVersion : s.text("version", "1.0")) + ".ipa";
  }
  const std::string tmp = output + ".tmp";
  const long long rate = s.number("bytesPerSecond");
  if (outcome == "transient") {
    writeSlowly(tmp, package, package.size / 2, rate);
    const std::string text = s.text("errorText");
    return fail(!text.empty() ? text
                              : "failed to download file: failed to write file: read tcp "
                                "10.0.0.2:50412->17.253.53.207:443: read: connection reset by "
                                "peer");
  }
  if (outcome == "invalidZip") {
    writeSlowly(tmp, package, package.size / 2, rate);
    return fail("failed to apply patches: failed to open zip reader: zip: not a valid zip file");
  }
  if (outcome == "stall") {
    writeSlowly(tmp, package, package.size / 2, rate);
    hangForever();
  }
  if (!writeSlowly(tmp, package, package.size, rate))
    return fail("failed to download file: failed to open file: open " + tmp +
                ": no such file or directory");
  // applyPatches copies the archive into the destination; then the
  // temporary file goes.
  std::error_code ec;
  fs::copy_file(tmp, output, fs::copy_options::overwrite_existing, ec);
  if (ec)
    return fail("failed to apply patches: failed to open file: open " + output + ": " +
                ec.message());
  fs::remove(tmp, ec);
  info({{"output", output}, {"purchased", false}, {"success", true}});
  return 0;
}

bool parse(int argc, char** argv, Command& c, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool hasValue = false;
    if (a.starts_with("--") && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      hasValue = true;
    }
    if (kValueFlags.count(a)) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          error = "flag needs an argument: " + a;
          return false;
        }
        value = argv[++i];
      }
      c.flags[a] = value;
    } else if (kSwitches.count(a)) {
      c.switches.insert(a);
    } else if (a.starts_with("-")) {
      // cobra's wording.
      error = "unknown flag: " + a;
      return false;
    } else {
      c.words.push_back(a);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Scenario scenario = loadScenario();
  logArgs(scenario, argc, argv);
  Command c;
  std::string error;
  if (!parse(argc, argv, c, error)) return fail(error);
  g_verbose = c.switches.count("--verbose") > 0 || scenario.text("verbose") == "always";
  const bool interactive = c.switches.count("--non-interactive") == 0;
  const std::string passphrase = flag(c, "--keychain-passphrase");

  // cmd/common.go initWithCommand: the config folder exists before any
  // command runs.
  std::error_code ec;
  if (!fs::is_directory(configDir())) {
    fs::create_directories(configDir(), ec);
    fs::permissions(configDir(), fs::perms::owner_all, ec);
  }
  if (std::ifstream cookies(configDir() + "/cookies"); cookies) {
    const std::string text((std::istreambuf_iterator<char>(cookies)),
                           std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") != std::string::npos &&
        json::parse(text, nullptr, false).is_discarded())
      crash(kCookiePanic);
  }
  const Keyring ring = Keyring::open();

  if (c.words == std::vector<std::string>{"auth", "login"})
    return login(c, scenario, ring, passphrase, interactive);
  if (c.words == std::vector<std::string>{"auth", "info"})
    return authInfo(scenario, ring, passphrase, interactive);
  if (c.words == std::vector<std::string>{"auth", "revoke"}) return revoke(ring);
  if (c.words == std::vector<std::string>{"download"})
    return download(c, scenario, ring, passphrase, interactive);
  if (c.words == std::vector<std::string>{"list-versions"})
    return listVersions(c, scenario, ring, passphrase, interactive);
  if (c.words == std::vector<std::string>{"get-version-metadata"})
    return versionMetadata(c, scenario, ring, passphrase, interactive);
  return fail("unknown command \"" + (c.words.empty() ? std::string() : c.words.back()) +
              "\" for \"ipatool\"");
}
