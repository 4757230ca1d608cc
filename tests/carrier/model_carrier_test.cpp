/*
 * Tests the model's carrier-profile calls against the reference service and the simulated iPhone:
 * the search query's encoding, fetching a profile with its digest and id checks, reading the
 * phone's SIMs, and the install guards and tool failures. Each test builds a CarrierModel, which
 * reaches the model through graph.model and reads refusals as AppError messages through refusal().
 * After a refusal the tests also check that no file is left in the carrier folder and that isBusy
 * has gone back to false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "errors/app_error.h"
#include "testing/service/service_fixture.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/model_graph.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoSim =
    "Профиль com.apple.Beeline_ru не подходит к SIM-карте в этом iPhone. Выберите профиль своего "
    "оператора.";
const std::string kChecksum =
    "Профиль не совпал с контрольной суммой Apple. Файл не установлен — попробуйте ещё раз.";
const std::string kDamaged = "Сервер прислал повреждённый профиль. Попробуйте ещё раз.";

// A signed-in model against the reference service, with the simulated
// iPhone as its device layer and the scratch folder in the test's folder.
struct CarrierModel {
  // graph is declared last, so service, phones and the TMPDIR override are already built when
  // config() runs in its initializer; moving graph above them would make config() use members that
  // are not yet constructed.
  CarrierModel() : graph(ModelGraph::makeTempDir(), config()) {
    phones.aim(graph.devices);
    // The token goes into graph.backend, so it can only be saved once the graph exists.
    graph.backend.saveToken(service.tokenFor());
  }

  // Writes the service's URL into a config file in the phones' scratch folder and hands that path
  // to ModelGraph.
  std::string config() {
    service.writeServerUrl(phones.tmp / "config");
    return (phones.tmp / "config").string();
  }

  // The seeded item whose bundle ends so.
  JSON item(const std::string& bundle) {
    // An empty search lists the seeded items; the match is on the whole bundle string, and a miss
    // records a non-fatal failure and returns an empty object so the test carries on.
    const JSON found = graph.model.carrierSearch("");
    for (const JSON& i : found["items"])
      if (i["bundle"] == bundle) return i;
    ADD_FAILURE() << "no seeded profile " << bundle;
    return JSON::object();
  }

  // The message of the AppError that the call throws; "" when it succeeds.
  template <typename Call>
  static std::string refusal(Call call) {
    // Only AppError is caught, so any other exception still fails the test; every caught error
    // must also have the kind "error".
    try {
      call();
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind, "error");
      return e.what();
    }
    return {};
  }

  fs::path carrierDir() const { return fs::path(graph.toolchain.downloadsDir()) / "carrier"; }
  // Counts the entries directly inside the carrier folder; the folder does not exist before the
  // first fetch, and that counts as zero.
  size_t savedFiles() const {
    if (!fs::exists(carrierDir())) return 0;
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(carrierDir()), fs::directory_iterator()));
  }

  // The device is added to the simulator before it is selected, so the model can find it by its
  // udid.
  void attach(const zztest::SimDevice& phone) {
    phones.sim.addDevice(phone);
    graph.model.selectDevice(phone.udid);
  }

  zztest::ServiceFixture service;
  SimDevices phones;
  ScopedEnv tmp{"TMPDIR", phones.tmp.path().string()};
  ModelGraph graph;
};

// The object with some members replaced.
JSON with(JSON base, const JSON& changes) {
  // update replaces whole top-level members only; with(mts, {{"digest", ""}}) keeps every other
  // field of the item.
  base.update(changes);
  return base;
}

// The carrier bundle as the phone reports it, on network 250/99 in slot kOne; the SIM-fit cases
// change MNC or Slot through with().
JSON bundleOnPhone(const std::string& bundle, const std::string& version) {
  return {{"CFBundleIdentifier", bundle},
          {"CFBundleVersion", version},
          {"MCC", "250"},
          {"MNC", "99"},
          {"Slot", "kOne"}};
}

TEST(CarrierSearch, SendsTheTextPercentEncoded) {
  CarrierModel m;
  const struct {
    std::string text;
    std::string query;
  } cases[] = {
      {"Билайн", "q=%D0%91%D0%B8%D0%BB%D0%B0%D0%B9%D0%BD"},
      {"a b&c#d", "q=a%20b%26c%23d"},
      {"-._~+/?=%", "q=-._~%2B%2F%3F%3D%25"},
      {"", "q="},
      {std::string(500, 'x'), "q=" + std::string(500, 'x')},
  };
  // Every character outside letters, digits and "-._~" must be escaped, "+", "/", "?", "=" and "%"
  // included; the Cyrillic text goes as upper-case hex of its UTF-8 bytes, and the empty text
  // still sends "q=".
  for (const auto& c : cases) m.graph.model.carrierSearch(c.text);
  // The service records a call after answering it.
  JSON calls;
  // Polls at most 50 times with 100 ms pauses (about 5 s) until as many calls as cases are
  // recorded.
  for (int i = 0; i < 50 && calls.size() < std::size(cases); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    calls = m.service.calls("carrier/search");
  }
  // The service records calls by the second, so their order is not kept.
  std::multiset<std::string> sent, expected;
  for (const JSON& call : calls) sent.insert(call["query"].get<std::string>());
  for (const auto& c : cases) expected.insert(c.query);
  EXPECT_EQ(sent, expected);

  // After the encoding checks, a real search must narrow the seeded catalog to exactly one item.
  const JSON found = m.graph.model.carrierSearch("МТС");
  ASSERT_EQ(found["items"].size(), 1u);
  EXPECT_EQ(found["items"][0]["bundle"], "com.apple.MTS_ru");
}

TEST(FetchCarrierProfile, DigestOfEachLengthIsCheckedAndTheFileKept) {
  CarrierModel m;
  for (const std::string bundle :
       {"com.apple.MTS_ru", "com.apple.Beeline_ru", "com.apple.MegaFon_ru"}) {
    JSON item = m.item(bundle);
    const std::string digest = item["digest"];
    // Apple publishes upper-case hex now and then.
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    item["digest"] = upper;
    // The upper-cased digest must still pass, and the file is named "<id>_<filename>" inside the
    // carrier folder.
    const std::string path = m.graph.model.fetchCarrierProfile(item);
    EXPECT_EQ(fs::path(path).parent_path(), m.carrierDir()) << bundle;
    EXPECT_EQ(fs::path(path).filename().string(),
              item["id"].get<std::string>() + "_" + item["filename"].get<std::string>());
    EXPECT_EQ(fs::file_size(path) > 4, true);
  }
  // Three fetches of three different items leave three separate files.
  EXPECT_EQ(m.savedFiles(), 3u);
  // The expected name is written out in full here, so it pins the seeded filename as well as the
  // naming rule.
  const JSON tele2 = m.item("com.apple.Tele2_ru");
  EXPECT_EQ(fs::path(m.graph.model.fetchCarrierProfile(tele2)).filename().string(),
            tele2["id"].get<std::string>() + "_Tele2_RU.ipcc");
  EXPECT_NE(m.graph.model.stateString("downloadLog").find("профиль скачан и проверен ("),
            std::string::npos);
}

TEST(FetchCarrierProfile, RefusalsKeepNoFile) {
  CarrierModel m;
  const JSON mts = m.item("com.apple.MTS_ru");
  const JSON beeline = m.item("com.apple.Beeline_ru");
  const struct {
    const char* name;
    JSON item;
    JSON fault;  // for the file request
    std::string message;
  } cases[] = {
      {"digest of another profile", with(mts, {{"digest", beeline["digest"]}}), nullptr, kChecksum},
      {"digest of a wrong length", with(mts, {{"digest", "abcdef0123"}}), nullptr, kChecksum},
      {"not a ZIP",
       with(mts, {{"digest", ""}}),
       {{"status", 200}, {"body", "NOT A PROFILE"}, {"content_type", "application/octet-stream"}},
       kDamaged},
      {"empty answer",
       with(mts, {{"digest", ""}}),
       {{"status", 200}, {"body", ""}, {"content_type", "application/octet-stream"}},
       kDamaged},
      {"server error",
       mts,
       {{"status", 500}, {"body", "<html>oops</html>"}},
       "Сервер Zezaduv58 не отдал профиль. Попробуйте ещё раз."},
      {"id with upper-case hex", with(mts, {{"id", "0123456789ABCDEF"}}), nullptr,
       "Выберите профиль из списка."},
      {"id of 15 characters", with(mts, {{"id", "0123456789abcde"}}), nullptr,
       "Выберите профиль из списка."},
      {"no id", JSON::object(), nullptr, "Выберите профиль из списка."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the digest emptied, the bad bodies must be reported with the damaged-profile message
    // rather than the checksum one.
    if (!c.fault.is_null()) {
      JSON fault = c.fault;
      fault["path"] = "carrier/file/*";
      m.service.armFault(fault);
    }
    EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.fetchCarrierProfile(c.item); }), c.message);
    // Faults are cleared after every case, so an armed fault cannot reach the next one.
    m.service.clearFaults();
    // Zero even for the checksum cases, where the file was downloaded but did not match.
    EXPECT_EQ(m.savedFiles(), 0u);
  }
  // The refused ids never reached the service.
  for (const JSON& call : m.service.calls("carrier/file/*"))
    EXPECT_EQ(call["path"], "carrier/file/" + mts["id"].get<std::string>());
}

// A plain string in place of an item object is refused like a missing item.
TEST(CarrierSave, NeedsAnItem) {
  CarrierModel m;
  EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.carrierSave("profile"); }),
            "Выберите профиль из списка.");
}

TEST(CarrierDevice, NoSelectionOrThePhonesInformation) {
  CarrierModel m;
  // With no device selected the call does not throw; it answers ok false with the reason
  // "no-device".
  EXPECT_EQ(m.graph.model.carrierDevice(), JSON({{"ok", false}, {"reason", "no-device"}}));
  m.attach({.udid = kPhoneA,
            .productType = "iPhone14,2",
            .productVersion = "17.1",
            .mcc = "250",
            .mnc = "01"});
  // The slot comes out as kOne although attach() did not give one.
  EXPECT_EQ(m.graph.model.carrierDevice(), JSON::parse(R"({"ok": true,
      "product_type": "iPhone14,2", "product_version": "17.1",
      "sims": [{"mcc": "250", "mnc": "01", "slot": "kOne"}]})"));
}

// The guards are checked in this order: item, then device, then busy.
TEST(CarrierInstall, GuardsBeforeTheFirstStateChange) {
  CarrierModel m;
  const JSON item = m.item("com.apple.MTS_ru");
  EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.carrierInstall(nullptr); }),
            "Выберите профиль из списка.");
  EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.carrierInstall(item); }),
            "Подключите iPhone кабелем и выберите его в списке устройств.");
  m.attach({.udid = kPhoneA, .mcc = "250", .mnc = "01"});
  m.graph.model.set({{"isBusy", true}});
  EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.carrierInstall(item); }),
            "Дождитесь завершения текущей операции.");
  // The busy refusal leaves isBusy as the test set it, and no simulated tool is called.
  EXPECT_EQ(m.graph.model.stateBool("isBusy"), true);
  EXPECT_TRUE(m.phones.sim.calls().empty());
}

TEST(CarrierInstall, SimFitAndVersionGuards) {
  const std::string older =
      "На iPhone уже стоит профиль com.apple.Beeline_ru версии %s, а в каталоге Apple — 50.0. "
      "Ставить более старый профиль не нужно: можно потерять VoLTE, 5G и звонки по Wi-Fi.";
  // Puts the installed version in place of "%s"; the catalog's version in the message is 50.0.
  const auto olderThan = [&](const std::string& installed) {
    std::string text = older;
    return text.replace(text.find("%s"), 2, installed);
  };
  const struct {
    const char* name;
    std::vector<JSON> bundles;
    std::string mcc, mnc;
    // The seeded item is version 50.0, so an equal or newer installed version is refused. "50.x"
    // passes because its odd part counts as -1, and 50.-1 is below 50.0. A SIM on network 250/01
    // with no bundle does not fit. In the second-SIM case the kTwo SIM keeps bundleOnPhone's
    // 250/99, and the install goes on. A phone that reports no SIM details at all is not refused.
    std::string message;  // "" when it installs
  } cases[] = {
      {"equal version", {bundleOnPhone("com.apple.Beeline_ru", "50.0")}, "", "", olderThan("50.0")},
      {"newer on the phone",
       {bundleOnPhone("com.apple.Beeline_ru", "50.0.1")},
       "",
       "",
       olderThan("50.0.1")},
      {"older on the phone", {bundleOnPhone("com.apple.Beeline_ru", "49.1")}, "", "", ""},
      {"non-numeric part on the phone",
       {bundleOnPhone("com.apple.Beeline_ru", "50.x")},
       "",
       "",
       ""},
      {"SIM of another network", {}, "250", "01", kNoSim},
      {"second SIM fits",
       {with(bundleOnPhone("com.apple.MTS_ru", "47.0"), {{"MNC", "01"}}),
        with(bundleOnPhone("com.apple.Other", "1.0"), {{"Slot", "kTwo"}})},
       "",
       "",
       ""},
      {"no SIM information at all", {}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh model and phone, since a successful install changes what the phone
    // reports.
    CarrierModel m;
    const JSON item = m.item("com.apple.Beeline_ru");
    m.attach({.udid = kPhoneA, .carrierBundles = c.bundles, .mcc = c.mcc, .mnc = c.mnc});
    std::string refused;
    JSON result;
    try {
      result = m.graph.model.carrierInstall(item);
    } catch (const AppError& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, c.message);
    EXPECT_EQ(m.graph.model.stateBool("isBusy"), false);
    const JSON activity = m.graph.model.stateValue("activity");
    // A refusal must also show up as a failure activity with the same text, before any transfer
    // and with no file saved.
    if (!c.message.empty()) {
      EXPECT_EQ(activity, JSON({{"kind", "failure"}, {"message", c.message}}));
      EXPECT_TRUE(m.phones.sim.calls("ideviceinstaller").empty());
      EXPECT_EQ(m.savedFiles(), 0u);
      continue;
    }
    // After a successful install, the phone's reported SIMs must carry the item's bundle at 50.0.
    const std::string message = "Профиль оператора «Билайн» установлен, версия на iPhone: 50.0.";
    EXPECT_EQ(result["message"], message);
    EXPECT_EQ(activity, JSON({{"kind", "success"}, {"message", message}}));
    bool reported = false;
    for (const JSON& s : result["device"]["sims"])
      reported |= s["bundle"] == "com.apple.Beeline_ru" && s["version"] == "50.0";
    EXPECT_TRUE(reported) << result;
  }
}

TEST(CarrierInstall, ToolFailuresBecomeMessagesAndFreeTheModel) {
  const struct {
    const char* name;
    const char* tool;
    const char* fault;  // nullptr: the tool is removed
    std::string message;
  } cases[] = {
      {"ideviceinfo missing", "ideviceinfo", nullptr,
       "Не найден компонент для чтения данных iPhone. Переустановите Zezaduv58."},
      {"ideviceinstaller missing", "ideviceinstaller", nullptr,
       "Не найден компонент установки. Переустановите Zezaduv58."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CarrierModel m;
    const JSON item = m.item("com.apple.MTS_ru");
    m.attach({.udid = kPhoneA, .mcc = "250", .mnc = "01"});
    if (c.fault)
      m.phones.sim.fault(c.tool, c.fault);
    else
      m.phones.sim.removeTool(c.tool);
    // Removing either tool gives its own message; the model is released, and the message is logged
    // after the "профиль оператора — " prefix.
    EXPECT_EQ(CarrierModel::refusal([&] { m.graph.model.carrierInstall(item); }), c.message);
    EXPECT_EQ(m.graph.model.stateBool("isBusy"), false);
    EXPECT_EQ(m.graph.model.stateValue("activity")["kind"], "failure");
    EXPECT_NE(m.graph.model.stateString("downloadLog").find("профиль оператора — " + c.message),
              std::string::npos);
  }
  // A transfer the phone refuses gets the tool message or the fallback.
  CarrierModel m;
  const JSON item = m.item("com.apple.MTS_ru");
  m.attach({.udid = kPhoneA, .mcc = "250", .mnc = "01"});
  // ideviceinstaller exits 0 although the transfer failed; the install must still be refused with
  // some message, and the model must end up not busy.
  m.phones.sim.fault("ideviceinstaller", "exit0-failed-transfer");
  EXPECT_FALSE(CarrierModel::refusal([&] { m.graph.model.carrierInstall(item); }).empty());
  EXPECT_EQ(m.graph.model.stateBool("isBusy"), false);
}

}  // namespace
