// Money chaos run: paid operations through the headless bridge against the
// reference service and the simulated iPhone, with one fault chosen at
// random per operation (a settlement call failing, cut after the server
// acted or answered by a proxy's page, the install tool failing, a paid
// fetch from the cabinet whose start answer is lost, an account switch
// while entries wait, a duplicate install request, the application
// SIGKILLed at a step and started again). At the end, after one more
// start, the service's ledger must hold no reservation still "reserved"
// and no fetch still charged, no app may be paid twice or confirmed
// without being on the phone, no half-written file may be left, and the
// balance must equal the starting balance less the installs that reached
// the phone and the one saved file.
//
//   zz_money_chaos [--installs N] [--seed S]
//
// Exit status 0 when every figure agrees.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/iphone/sim_iphone.h"
#include "testing/service/service_fixture.h"
#include "tests/support/headless_session.h"
#include "tests/support/private_keyring.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kPhone = "00008101-000A1B2C3D4E5F60";
const char* const kAppleId = "chaos.buyer@example.com";
const char* const kApplePassword = "Chaos-Secret-9";
constexpr int64_t kCredit = 20000;

enum class Fault {
  None,
  ReserveFails,
  ReserveCut,
  CompleteFailsOnce,
  CompleteFailsTwice,
  CompleteCut,
  ToolFails,
  ToolFailsRefundFails,
  ToolFailsRefundCut,
  FetchStartCut,
  SettleProxyPage,
  CompleteProxyPage,
  AccountSwitch,
  DuplicateInstall,
  SecondInstance,
  DeviceRemoved,
  KillInReserve,
  KillInInstall,
  KillInComplete,
  KillInRefund,
  KillAnywhere,
  Count
};

const char* faultName(Fault f) {
  static const char* const names[] = {"none",
                                      "reserve 503",
                                      "reserve cut after the server acted",
                                      "complete 503 once",
                                      "complete 503 twice",
                                      "complete cut after the server acted",
                                      "install tool fails",
                                      "tool fails, refund 503",
                                      "tool fails, refund cut after the server acted",
                                      "cabinet fetch, start answer lost",
                                      "tool fails, refund answered by a proxy page",
                                      "complete answered by a proxy page twice",
                                      "account switch with a refund pending",
                                      "duplicate install request",
                                      "second instance started mid-install",
                                      "phone unplugged mid-install (Device removed)",
                                      "SIGKILL in reserve",
                                      "SIGKILL in the device install",
                                      "SIGKILL in complete",
                                      "SIGKILL in refund",
                                      "SIGKILL at a random moment"};
  return names[static_cast<int>(f)];
}

bool isKill(Fault f) { return f >= Fault::KillInReserve; }

// The application under test, restarted as often as the run kills it.
class Rig {
 public:
  explicit Rig(const fs::path& root)
      : root_(root), sim_(root / "iphone"), scenarioPath_((root / "scenario.json").string()) {
    plugPhone({"com.apple.mobilesafari", "com.apple.Maps", "com.apple.camera"});
    const fs::path bundle = root / "bundle";
    const fs::path tools = bundle / "resources" / "tools";
    fs::create_directories(tools);
    fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", bundle / "zezaduv58");
    for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
      fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, tools / name);
    for (const char* name : zztest::SimIphone::kTools)
      fs::copy_file(fs::path(ZZ_SIM_IPHONE_TOOLS_DIR) / name, tools / name);
    service_.writeServerUrl(bundle);
    executable_ = (bundle / "zezaduv58").string();
    service_.admin("POST", "credit", {{"email", "demo@zezaduv58.local"}, {"amount", kCredit}});
    // Signed in to the service from the start: the session file as a
    // device sign-in leaves it.
    const fs::path data = root / "data" / "vuzur";
    fs::create_directories(data);
    std::ofstream(data / "backend-session") << service_.tokenFor();
    fs::permissions(data / "backend-session", fs::perms::owner_read | fs::perms::owner_write);
    startBalance_ = service_.balance();
  }

  zztest::ServiceFixture& service() { return service_; }
  zztest::SimIphone& phone() { return sim_; }
  // The phone (back) on the cable with these apps on it.
  void plugPhone(const std::vector<std::string>& apps) {
    sim_.removeDevice(kPhone);
    sim_.addDevice({.udid = kPhone, .name = "iPhone Хаоса", .installed = apps});
  }
  int64_t startBalance() const { return startBalance_; }
  fs::path journalPath() const { return root_ / "data" / "vuzur" / "pending-settlements.json"; }

  void package(int i) {
    const JSON scenario = {{"password", kApplePassword},
                           {"bundleId", bundleOf(i)},
                           {"displayName", "Хаос " + std::to_string(i)},
                           {"ipaPaddingBytes", 0},
                           {"argsLog", (root_ / "ipatool-args.log").string()}};
    std::ofstream(scenarioPath_, std::ios::trunc) << scenario.dump();
  }
  static std::string bundleOf(int i) { return "com.chaos.app" + std::to_string(i); }

  // Started, signed in to the Apple ID, the phone listed and selected.
  bool start() {
    app_ = std::make_unique<HeadlessSession>(executable_, root_.string(), environment());
    if (!app_->started()) return fail("the application did not start");
    const JSON ready = app_->waitState([](const JSON& s) { return s["toolsReady"] == true; });
    if (ready.is_null()) return fail("the tools never became ready");
    if (app_->waitState([](const JSON& s) { return s["step"] != "setup"; }).is_null())
      return fail("preparation did not finish: " + latest()["step"].dump() + " " +
                  latest()["activity"].dump());
    if (latest()["isAuthenticated"] != true) {
      const JSON login = call("model:appleLogin", {kAppleId, kApplePassword});
      if (login["ok"] != true) return fail("Apple ID sign-in: " + login.dump());
    }
    call("model:refreshDevices", JSON::array());
    if (latest()["selectedDeviceID"] != kPhone) return fail("the phone is not selected");
    return true;
  }

  std::map<std::string, std::string> environment() const {
    return {{"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"HOME", (root_ / "home").string()},
            {"IPATOOL_SIM_SCENARIO", scenarioPath_},
            {"ZEZADUV58_LOOKUP_URL", service_.baseUrl() + "lookup"}};
  }

  // A second process started on the same data folder while this one runs;
  // its exit status (2: refused, as it must be).
  int secondInstance() {
    const fs::path dir = root_ / "second";
    fs::create_directories(dir);
    HeadlessSession second(executable_, dir.string(), environment());
    // A refused start exits at once; one that was let in answers nothing
    // and exits when its input ends.
    std::this_thread::sleep_for(500ms);
    return second.finish();
  }

  // Signs the next start in to the account of that e-mail.
  void useAccount(const std::string& email) {
    const fs::path session = root_ / "data" / "vuzur" / "backend-session";
    std::ofstream(session, std::ios::trunc) << service_.tokenFor(email);
  }
  fs::path home() const { return root_ / "home"; }
  fs::path root() const { return root_; }

  // The package of this run saved once to the cabinet (for the paid
  // fetches); empty when the save failed.
  std::string savedPackage() {
    if (!savedId_.empty()) return savedId_;
    const size_t from = app_->count();
    const JSON reply = call("model:saveIpaToCloud", JSON::array());
    if (reply["ok"] != true) return "";
    const JSON saved = app_->waitFor(
        [](const JSON& m) { return m.value("type", "") == "event" && m["channel"] == "ipaSaved"; },
        from);
    if (!saved.is_null()) savedId_ = saved["data"].value("id", "");
    return savedId_;
  }

  void kill() { app_.reset(); }  // SIGKILL, then reaped
  void stop() {
    if (app_) app_->finish();
    app_.reset();
  }
  bool running() const { return app_ != nullptr; }
  HeadlessSession& app() { return *app_; }

  JSON call(const std::string& channel, const JSON& args,
            std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const long long id = ++nextId_;
    send(channel, args, id);
    return app_->waitFor(
        [id](const JSON& m) { return m.value("type", "") == "rpc" && m["id"] == id; }, 0, timeout);
  }
  long long send(const std::string& channel, const JSON& args, long long id = 0) {
    if (id == 0) id = ++nextId_;
    app_->send({{"channel", channel}, {"args", args}, {"id", id}});
    return id;
  }

  // The last state record published.
  JSON latest() const {
    const auto messages = app_->messages();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
      if ((*it)["type"] == "event" && (*it)["channel"] == "state") return (*it)["data"];
    return JSON::object();
  }

  // Waits for a state whose log holds the text, from message index `from`.
  bool waitLog(const std::string& text, size_t from, std::chrono::seconds timeout = 30s) {
    return !app_->waitFor(
                    [&](const JSON& m) {
                      return m.value("channel", "") == "state" &&
                             m["data"].value("downloadLog", "").find(text) != std::string::npos;
                    },
                    from, timeout)
                .is_null();
  }

  bool fail(const std::string& why) {
    std::fprintf(stderr, "chaos: %s\n", why.c_str());
    return false;
  }

 private:
  fs::path root_;
  zztest::ServiceFixture service_;
  zztest::SimIphone sim_;
  std::string scenarioPath_;
  std::string executable_;
  std::unique_ptr<HeadlessSession> app_;
  std::string savedId_;
  long long nextId_ = 0;
  int64_t startBalance_ = 0;
};

void arm(Rig& rig, Fault f) {
  auto& s = rig.service();
  auto toolFails = [&] {
    rig.phone().fault("ios", "fail");
    rig.phone().fault("ideviceinstaller", "fail");
  };
  // The stalls outlast the kill: the server has acted, its answer is late.
  const JSON stall = {{"stall_seconds", 3}, {"stall_after", 0}};
  switch (f) {
    case Fault::ReserveFails:
      s.armFault({{"path", "consume/"}, {"status", 503}});
      break;
    case Fault::ReserveCut:
      s.armFault({{"path", "consume/"}, {"close_after", 0}});
      break;
    case Fault::CompleteFailsOnce:
      s.armFault({{"path", "consume/complete/"}, {"status", 503}});
      break;
    case Fault::CompleteFailsTwice:
      s.armFault({{"path", "consume/complete/"}, {"status", 502}, {"count", 2}});
      break;
    case Fault::CompleteCut:
      s.armFault({{"path", "consume/complete/"}, {"close_after", 0}});
      break;
    case Fault::ToolFails:
      toolFails();
      break;
    case Fault::ToolFailsRefundFails:
      toolFails();
      s.armFault({{"path", "consume/refund/"}, {"status", 500}});
      break;
    case Fault::ToolFailsRefundCut:
      toolFails();
      s.armFault({{"path", "consume/refund/"}, {"close_after", 0}});
      break;
    case Fault::FetchStartCut:
      s.armFault({{"path", "ipa/*/download/start"}, {"close_after", 0}});
      break;
    case Fault::SettleProxyPage: {
      // A proxy's 404 and 409 pages, in turn.
      static int turn = 0;
      toolFails();
      s.armFault({{"path", "consume/refund/"},
                  {"status", turn++ % 2 == 0 ? 404 : 409},
                  {"count", 2},
                  {"body", "<html><body><h1>Not Found</h1>nginx</body></html>"},
                  {"content_type", "text/html"}});
      break;
    }
    case Fault::CompleteProxyPage:
      s.armFault({{"path", "consume/complete/"},
                  {"status", 404},
                  {"count", 2},
                  {"body", "<html><body><h1>404</h1></body></html>"},
                  {"content_type", "text/html"}});
      break;
    case Fault::DeviceRemoved:
      // go-ios fails, and ideviceinstaller loses the phone and still exits 0.
      rig.phone().fault("ios", "fail");
      rig.phone().fault("ideviceinstaller", "unplug");
      break;
    case Fault::SecondInstance:
      rig.phone().fault("ios", "slow-install");
      break;
    case Fault::AccountSwitch:
      toolFails();
      s.armFault({{"path", "consume/refund/"}, {"status", 503}});
      break;
    case Fault::KillInReserve: {
      JSON fault = stall;
      fault["path"] = "consume/";
      s.armFault(fault);
      break;
    }
    case Fault::KillInInstall:
    case Fault::KillAnywhere:
      rig.phone().fault("ios", "slow-install");
      break;
    case Fault::KillInComplete: {
      JSON fault = stall;
      fault["path"] = "consume/complete/";
      s.armFault(fault);
      break;
    }
    case Fault::KillInRefund: {
      toolFails();
      JSON fault = stall;
      fault["path"] = "consume/refund/";
      s.armFault(fault);
      break;
    }
    default:
      break;
  }
}

// The log line after which the kill falls, for the kills at a step.
std::string killPoint(Fault f) {
  switch (f) {
    case Fault::KillInReserve:
      return "Zezaduv58: резервируем одну установку на балансе";
    case Fault::KillInInstall:
      return "Zezaduv58: передаём IPA на";
    case Fault::KillInComplete:
      return "Zezaduv58: iPhone подтвердил наличие";
    case Fault::KillInRefund:
      return "Zezaduv58: ошибка установки";
    default:
      return "";
  }
}

// A tool the killed application left running finishes its transfer: wait
// for it, as a restarted application would find the phone afterwards.
size_t installCalls(Rig& rig) {
  size_t n = 0;
  for (const auto& c : rig.phone().calls("ios"))
    if (!c["args"].empty() && c["args"][0] == "install") ++n;
  return n;
}

// A tool the killed application left running finishes its transfer: wait
// for it, as a restarted application finds the phone only afterwards.
void waitForOrphanInstall(Rig& rig, const std::string& bundle, size_t installCallsBefore) {
  if (installCalls(rig) == installCallsBefore) return;
  for (int i = 0; i < 100; ++i) {
    const auto ids = rig.phone().installed(kPhone);
    if (std::find(ids.begin(), ids.end(), bundle) != ids.end()) return;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int installs = 200;
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--installs") installs = std::atoi(argv[i + 1]);
    if (flag == "--seed") seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::printf("money chaos: %d paid installs, seed %u\n", installs, seed);
  std::fflush(stdout);

  std::string pattern = (fs::temp_directory_path() / "zz-chaos-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path root = pattern;
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  {
    // The application keeps its storage key in a keyring of its own; the
    // bus address reaches it through the environment.
    PrivateKeyring keyring;
    Rig rig(root);
    std::mt19937 rng(seed);
    std::map<std::string, int> faultCounts;
    int kills = 0, succeeded = 0, fetches = 0, fetchesDelivered = 0, switches = 0, secondStarts = 0,
        secondLetIn = 0;
    for (int i = 0; i < installs; ++i) {
      const Fault fault = static_cast<Fault>(rng() % static_cast<unsigned>(Fault::Count));
      ++faultCounts[faultName(fault)];
      if (!rig.running() && !rig.start()) {
        status = 2;
        break;
      }
      rig.package(i);
      const JSON downloaded = rig.call("model:download", {std::to_string(900000000 + i)});
      if (downloaded["ok"] != true || downloaded["data"] != true) {
        rig.fail("download " + std::to_string(i) + ": " + downloaded.dump());
        status = 2;
        break;
      }
      rig.call("model:clearLog", JSON::array());
      // What an unplugged phone had on it, for when it is plugged in again.
      const std::vector<std::string> appsBefore = rig.phone().installed(kPhone);
      if (fault != Fault::FetchStartCut) arm(rig, fault);
      const JSON args = {{{"appKey", "chaos-" + std::to_string(i)},
                          {"appName", "Хаос " + std::to_string(i)},
                          {"appID", std::to_string(900000000 + i)}}};
      if (fault == Fault::FetchStartCut) {
        const std::string saved = rig.savedPackage();
        if (saved.empty()) {
          rig.fail("the cabinet save failed");
          status = 2;
          break;
        }
        arm(rig, fault);
        const JSON reply = rig.call("model:downloadSavedIpa", {saved});
        // The cut can fall on a settlement pass asking again for an earlier
        // lost start, which runs first; this fetch then goes through, is
        // paid and its file is there.
        if (reply["ok"] == true) {
          const std::string path = reply["data"].value("path", "");
          if (path.empty() || !fs::exists(path))
            rig.fail("a delivered fetch has no file: " + reply.dump());
          ++fetchesDelivered;
        }
        ++fetches;
      } else if (fault == Fault::DuplicateInstall) {
        const long long first = rig.send("model:install", args);
        const long long second = rig.send("model:install", args);
        for (const long long id : {first, second}) {
          const JSON reply = rig.app().waitFor(
              [id](const JSON& m) { return m.value("type", "") == "rpc" && m["id"] == id; }, 0,
              std::chrono::seconds(90));
          if (reply.value("data", JSON()) == true) ++succeeded;
        }
      } else if (fault == Fault::SecondInstance) {
        const size_t from = rig.app().count();
        const long long id = rig.send("model:install", args);
        rig.waitLog("Zezaduv58: передаём IPA на", from);
        if (rig.secondInstance() != 2) ++secondLetIn;
        const JSON reply = rig.app().waitFor(
            [id](const JSON& m) { return m.value("type", "") == "rpc" && m["id"] == id; }, 0,
            std::chrono::seconds(90));
        if (reply.value("data", JSON()) == true) ++succeeded;
        ++secondStarts;
      } else if (fault == Fault::AccountSwitch) {
        rig.call("model:install", args);
        // Another account signs in while the refund waits: its session must
        // not settle the first account's money; the first one's next start does.
        rig.stop();
        rig.useAccount("other@chaos.local");
        if (!rig.start()) {
          status = 2;
          break;
        }
        rig.call("model:refreshDevices", JSON::array());
        rig.stop();
        rig.useAccount("demo@zezaduv58.local");
        ++switches;
      } else if (!isKill(fault)) {
        const JSON reply = rig.call("model:install", args);
        if (reply.is_null()) {
          rig.fail("install " + std::to_string(i) + " never answered");
          status = 2;
          break;
        }
        if (reply["data"] == true) ++succeeded;
      } else {
        const size_t before = installCalls(rig);
        const size_t from = rig.app().count();
        rig.send("model:install", args);
        const std::string point = killPoint(fault);
        if (!point.empty()) {
          rig.waitLog(point, from);
          std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 300));
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1500));
        }
        rig.kill();
        ++kills;
        waitForOrphanInstall(rig, Rig::bundleOf(i), before);
      }
      rig.service().clearFaults();
      rig.phone().clearFaults();
      if (fault == Fault::DeviceRemoved) {
        rig.plugPhone(appsBefore);
        rig.call("model:refreshDevices", JSON::array());
      }
    }

    // A last start settles whatever the journal still holds; a request on
    // the worker returns once that pass has run.
    if (status == 0) {
      rig.stop();
      if (!rig.start()) status = 2;
    }
    if (status == 0) {
      rig.call("model:refreshDevices", JSON::array());
      rig.stop();
    }

    const JSON ledger = rig.service().ledger();
    std::map<std::string, int> states;
    std::map<std::string, int> completedPerApp;
    for (const JSON& entry : ledger["installs"]) {
      ++states[entry["state"].get<std::string>()];
      if (entry["state"] == "completed") ++completedPerApp[entry.value("app_key", "")];
    }
    int doubleCharges = 0;
    for (const auto& [key, n] : completedPerApp) doubleCharges += n > 1 ? n - 1 : 0;
    const auto phoneIds = rig.phone().installed(kPhone);
    int onPhone = 0;
    for (const std::string& id : phoneIds)
      if (id.rfind("com.chaos.app", 0) == 0) ++onPhone;
    // A completed install whose app is not on the phone.
    int unfounded = 0;
    for (const JSON& entry : ledger["installs"]) {
      if (entry["state"] != "completed") continue;
      const std::string key = entry.value("app_key", "");
      const std::string bundle = "com.chaos.app" + key.substr(key.find('-') + 1);
      if (std::find(phoneIds.begin(), phoneIds.end(), bundle) == phoneIds.end()) ++unfounded;
    }
    int64_t price = 0, savePrice = 0, fetchPrice = 0;
    int fetchesCharged = 0, fetchesRefunded = 0, saves = 0;
    for (const JSON& e : ledger["entries"]) {
      if (e["kind"] == "install") price = -e["amount"].get<int64_t>();
      if (e["kind"] == "ipa_fetch") ++(e["state"] == "refunded" ? fetchesRefunded : fetchesCharged);
      if (e["kind"] == "ipa_fetch" && e["state"] != "refunded")
        fetchPrice += -e["amount"].get<int64_t>();
      if (e["kind"] == "ipa_save" && e["state"] != "refunded") {
        savePrice += -e["amount"].get<int64_t>();
        ++saves;
      }
    }
    // Settlement calls made with another account's session.
    int foreignSettlements = 0;
    for (const JSON& c : rig.service().calls("consume/*"))
      if (c.value("account", "") == "other@chaos.local") ++foreignSettlements;
    int halfWritten = 0;
    for (const fs::path& dir : {rig.root() / "data", rig.home()})
      if (fs::exists(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
          if (e.path().string().ends_with(".tmp")) {
            ++halfWritten;
            std::printf("half-written: %s\n", e.path().string().c_str());
          }
    const int64_t balance = ledger["balance"];
    const int64_t expected =
        rig.startBalance() - price * states["completed"] - savePrice - fetchPrice;
    // What the journal still holds after the last start: only reservations
    // the server never saw may wait there (for a late arrival); any entry
    // the server knows should have been settled.
    int journalLeft = 0, journalHeld = 0;
    if (fs::exists(rig.journalPath())) {
      std::ifstream in(rig.journalPath());
      const JSON doc = JSON::parse(in, nullptr, false);
      std::set<std::string> known;
      for (const JSON& entry : ledger["installs"]) known.insert(entry.value("operation_id", ""));
      for (const JSON& entry : doc.is_object() ? doc.value("entries", JSON::array()) : JSON())
        if (entry.is_object()) {
          ++journalLeft;
          if (entry.value("stage", "") != "reserving" ||
              known.count(entry.value("operation_id", "")))
            ++journalHeld;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::printf("\nfaults drawn:\n");
    for (const auto& [name, count] : faultCounts) std::printf("  %-46s %d\n", name.c_str(), count);
    std::printf("\ninstalls answered true     %d\n", succeeded);
    std::printf("application kills          %d\n", kills);
    std::printf("reservations on the server %zu\n", ledger["installs"].size());
    std::printf("  completed                %d\n", states["completed"]);
    std::printf("  refunded                 %d\n", states["refunded"]);
    std::printf("  still reserved           %d\n", states["reserved"]);
    std::printf("apps that reached the phone %d\n", onPhone);
    std::printf("double charges (app completed twice) %d\n", doubleCharges);
    std::printf("completions without the app  %d\n", unfounded);
    std::printf("cabinet fetches, start lost %d: charged %d, refunded %d, delivered %d\n", fetches,
                fetchesCharged, fetchesRefunded, fetchesDelivered);
    std::printf("cabinet saves kept         %d\n", saves);
    std::printf("account switches           %d; settlements sent by the other account %d\n",
                switches, foreignSettlements);
    std::printf("second instances mid-install %d; let in %d\n", secondStarts, secondLetIn);
    std::printf("half-written files         %d\n", halfWritten);
    std::printf("price per install          %lld\n", static_cast<long long>(price));
    std::printf(
        "balance: start %lld, now %lld, expected %lld (start - price x completed - save - "
        "delivered fetches)\n",
        static_cast<long long>(rig.startBalance()), static_cast<long long>(balance),
        static_cast<long long>(expected));
    std::printf("settlement journal left    %d (%d of them never reached the server), %d %s\n",
                journalLeft, journalLeft - journalHeld, journalHeld,
                journalHeld == 0 ? "unsettled" : "UNSETTLED");
    if (journalHeld != 0) {
      std::ifstream left(rig.journalPath());
      std::printf("%s\n", std::string(std::istreambuf_iterator<char>(left), {}).c_str());
    }
    std::printf("run time                   %.1f s\n", seconds);

    const bool ok = status == 0 && states["reserved"] == 0 && balance == expected &&
                    doubleCharges == 0 && unfounded == 0 && fetchesCharged == fetchesDelivered &&
                    foreignSettlements == 0 && halfWritten == 0 && journalHeld == 0 &&
                    secondLetIn == 0;
    std::printf("\n%s\n", ok ? "OK: every reservation settled exactly once"
                             : "FAILED: the money does not add up");
    if (!ok && status == 0) status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
