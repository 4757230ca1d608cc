// Simulated ipatool. Honours the command lines, environment and output forms
// the application relies on; outcomes are chosen by a scenario file (see
// scenario.h). Output: one JSON object per line, like "--format json".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account_vault.h"
#include "ipa_builder.h"
#include "scenario.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Command {
  std::vector<std::string> words;  // positional words: "auth" "login", "download"
  std::map<std::string, std::string> flags;
  std::set<std::string> switches;
};

const std::set<std::string> kValueFlags = {
    "--email",  "--password",          "--auth-code", "--format", "--keychain-passphrase",
    "--app-id", "--bundle-identifier", "--output"};
const std::set<std::string> kSwitches = {"--purchase", "--non-interactive", "--verbose"};

void say(const json& line) { std::cout << line.dump() << std::endl; }

int fail(const std::string& error) {
  say({{"level", "error"}, {"error", error}, {"success", false}});
  return 1;
}

[[noreturn]] void hangForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

[[noreturn]] void crash(const std::string& what) {
  std::cout << "panic: " << what << "\n\ngoroutine 1 [running]:\nmain.main()\n"
            << "\t/src/cmd/ipatool/main.go:12 +0x1d\nexit status 2" << std::endl;
  std::_Exit(2);
}

void sleepMs(long long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string flag(const Command& c, const std::string& name) {
  auto it = c.flags.find(name);
  return it == c.flags.end() ? "" : it->second;
}

std::string configDir() {
  const char* dir = std::getenv("IPATOOL_CONFIG_DIR");
  if (dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.ipatool";
}

void logArgs(const Scenario& s, int argc, char** argv) {
  const std::string file = s.text("argsLog");
  if (file.empty()) return;
  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::ofstream(file, std::ios::app) << args.dump() << "\n";
}

// Reads the saved account; prints the tool's error when it cannot.
bool loadAccount(const std::string& passphrase, json& account, int& exitCode) {
  const VaultResult r = readAccount(configDir(), passphrase);
  if (r.status == VaultRead::Ok) {
    account = r.account;
    return true;
  }
  exitCode = r.status == VaultRead::Missing
                 ? fail("failed to get account: account was not found in keychain")
                 : fail(
                       "failed to get account: failed to decrypt: aes.KeyUnwrap(): integrity "
                       "check failed");
  return false;
}

int login(const Command& c, const Scenario& s, const std::string& passphrase) {
  sleepMs(s.number("loginDelayMs"));
  const std::string outcome = s.text("login", "ok");
  if (outcome == "hang") hangForever();
  if (outcome == "crash") crash("runtime error: invalid memory address or nil pointer dereference");
  if (outcome == "unreachable")
    return fail(
        "failed to get bag: Get \"https://init.itunes.apple.com/bag.xml\": dial tcp: "
        "lookup init.itunes.apple.com: no such host");
  if (outcome == "tooMany") return fail("failed to log in: too many failed login attempts");
  const std::string email = flag(c, "--email");
  const std::string expected = s.text("password");
  if (!expected.empty() && flag(c, "--password") != expected)
    return fail(
        "failed to log in: something went wrong: {\"failureType\":\"-5020\","
        "\"customerMessage\":\"Your Apple ID or password was incorrect.\"} bad login");
  const std::string code = s.text("twoFactorCode");
  const std::string given = flag(c, "--auth-code");
  if (!code.empty() && given.empty())
    return fail(
        "failed to log in: 2FA code is required; run the command again and supply a "
        "code using the `--auth-code` flag");
  if (!code.empty() && given != code)
    return fail("failed to log in: invalid verification code (failureType 5005)");
  const json account = {{"email", email}, {"name", "Test User"}, {"storeFront", "143469-16,29"}};
  if (outcome == "unconfirmed") {
    say({{"success", true}});
    return 0;
  }
  if (outcome == "saveFails") {
    say({{"email", email}, {"name", "Test User"}, {"success", true}});
    std::cout << "warning: could not save account: keyring write failed" << std::endl;
    return 0;
  }
  if (outcome != "noAccountSaved" && !writeAccount(configDir(), passphrase, account))
    return fail("failed to save account in keychain");
  say({{"email", email}, {"name", "Test User"}, {"success", true}});
  return 0;
}

int info(const Scenario& s, const std::string& passphrase) {
  const std::string outcome = s.text("info", "ok");
  if (outcome == "hang") hangForever();
  if (outcome == "crash") crash("open keyring: cookie jar is corrupt");
  if (s.bump("info") < s.number("infoBusyTimes"))
    return fail("failed to get account: keychain is busy, try again");
  json account;
  int rc = 1;
  if (!loadAccount(passphrase, account, rc)) return rc;
  say({{"email", account.value("email", "")},
       {"name", account.value("name", "")},
       {"success", true}});
  return 0;
}

int revoke(const std::string& passphrase) {
  if (!fs::exists(configDir() + "/account")) return fail("Not logged in");
  json account;
  int rc = 1;
  if (!loadAccount(passphrase, account, rc)) return rc;
  removeAccount(configDir());
  say({{"success", true}});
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
// rate, announcing the percentage of the whole package.
bool writeSlowly(const std::string& path, Package& package, uint64_t upTo, long long rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const size_t chunk = rate > 0 ? static_cast<size_t>(std::max<long long>(rate / 20, 1)) : 1 << 20;
  std::string buffer(chunk, '\0');
  int lastPercent = -1;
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
    const int percent = static_cast<int>((at + n) * 100 / package.size);
    if (percent != lastPercent) {
      std::cout << "PROGRESS:" << percent << std::endl;
      lastPercent = percent;
    }
    if (rate > 0) sleepMs(static_cast<long long>(n) * 1000 / rate);
  }
  return static_cast<bool>(out);
}

// The tool's error text of each failing outcome; "errorText" replaces it.
std::string failureText(const std::string& outcome, const Scenario& s) {
  const std::string chosen = s.text("errorText");
  if (!chosen.empty()) return chosen;
  if (outcome == "transient")
    return "failed to download file: read tcp 10.0.0.2:50412->17.253.53.207:443: read: connection "
           "reset by peer";
  if (outcome == "invalidZip") return "failed to replicate zip: zip: not a valid zip file";
  if (outcome == "license") return "failed to purchase item: license is required";
  if (outcome == "expired")
    return "failed to purchase item: failed to get item: password token is expired "
           "(PasswordTokenExpired)";
  return "failed to purchase item: item is unavailable";
}

bool loadPackage(const Scenario& s, const std::string& id, Package& package) {
  const std::string file = s.text("packageFile");
  if (!file.empty()) {
    package.file.open(file, std::ios::binary);
    std::error_code ec;
    package.size = fs::file_size(file, ec);
    return package.file.is_open() && !ec && package.size > 0;
  }
  // An entry of "apps" for this ID names the package's own facts.
  json app = json::object();
  if (auto apps = s.data.find("apps"); apps != s.data.end() && apps->is_object())
    app = apps->value(id, json::object());
  auto fact = [&](const char* key, const std::string& fallback) {
    return app.is_object() && app.contains(key) && app[key].is_string()
               ? app[key].get<std::string>()
               : s.text(key, fallback);
  };
  IpaSpec spec;
  spec.bundleId = fact("bundleId", id.find('.') != std::string::npos ? id : "com.example.app");
  spec.displayName = fact("displayName", "Example");
  spec.version = fact("version", "1.0");
  spec.minimumOS = fact("minimumOS", "15.0");
  spec.binaryPlist = s.text("plist", "xml") == "binary";
  spec.paddingBytes = s.number("ipaPaddingBytes", 64 * 1024);
  package.bytes = buildIpa(spec);
  package.size = package.bytes.size();
  return package.size > 0;
}

int download(const Command& c, const Scenario& s, const std::string& passphrase) {
  std::string outcome = s.text("download", "ok");
  const long long failTimes = s.number("downloadFailTimes", -1);
  if (outcome != "ok" && failTimes >= 0 && s.bump("download") >= failTimes) outcome = "ok";
  json account;
  int rc = 1;
  if (!loadAccount(passphrase, account, rc)) return rc;
  const std::string id =
      c.flags.count("--app-id") ? flag(c, "--app-id") : flag(c, "--bundle-identifier");
  const std::string output = flag(c, "--output");
  if (id.empty() || output.empty()) return fail("either the app ID or the bundle ID must be set");

  // Nothing at all for a while (Apple has not answered yet), or for good.
  sleepMs(s.number("silentMs"));
  if (outcome == "hang" || outcome == "silent") hangForever();
  if (outcome == "crash") crash("runtime error: slice bounds out of range");
  if (outcome == "unavailable" && s.text("errorText").empty()) {
    // Apple's answer comes as an unescaped metadata dump after the error.
    const std::string message = s.text("customerMessage", "This item is no longer available.");
    std::cout << "error=\"failed to purchase item: item is unavailable\" metadata="
              << json({{"CustomerMessage", message}, {"failureType", "2059"}}).dump() << std::endl;
    return 1;
  }
  if (outcome == "license" || outcome == "unavailable" || outcome == "expired")
    return fail(failureText(outcome, s));
  if (outcome == "noFile") {
    say({{"output", output}, {"success", true}});
    return 0;
  }

  Package package;
  if (!loadPackage(s, id, package)) return fail("failed to build archive");
  const std::string tmp = output + ".tmp";
  std::error_code ec;
  fs::create_directories(fs::path(output).parent_path(), ec);
  const long long rate = s.number("bytesPerSecond");
  if (outcome == "transient" || outcome == "invalidZip") {
    writeSlowly(tmp, package, package.size / 2, rate);
    return fail(failureText(outcome, s));
  }
  if (outcome == "stall") {
    writeSlowly(tmp, package, package.size / 2, rate);
    hangForever();
  }
  if (!writeSlowly(tmp, package, package.size, rate)) return fail("failed to write file: " + tmp);
  fs::rename(tmp, output, ec);
  if (ec) return fail("failed to rename file: " + ec.message());
  say({{"output", output}, {"success", true}});
  return 0;
}

bool parse(int argc, char** argv, Command& c, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (kValueFlags.count(a)) {
      if (i + 1 >= argc) {
        error = "flag needs an argument: " + a;
        return false;
      }
      c.flags[a] = argv[++i];
    } else if (kSwitches.count(a)) {
      c.switches.insert(a);
    } else if (a.starts_with("-")) {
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

  const std::string passphrase = flag(c, "--keychain-passphrase");
  if (c.switches.count("--non-interactive") && passphrase.empty() && !c.words.empty() &&
      c.words[0] != "--version")
    return fail("keychain passphrase is required when not running in interactive mode");

  if (c.words == std::vector<std::string>{"auth", "login"}) return login(c, scenario, passphrase);
  if (c.words == std::vector<std::string>{"auth", "info"}) return info(scenario, passphrase);
  if (c.words == std::vector<std::string>{"auth", "revoke"}) return revoke(passphrase);
  if (c.words == std::vector<std::string>{"download"}) return download(c, scenario, passphrase);
  return fail("unknown command");
}
