/*
 * Checks the model's download of an application package end to end, against the simulated ipatool,
 * a scratch data folder and one shared lookup service that supplies expected sizes. Each test
 * builds a fresh Fixture, which prepares and signs in the model, shortens its timing and records
 * every "state" emission. The test then picks a simulator scenario and calls download, either
 * directly or on a worker thread through downloadAndThen. It checks the snapshot, the log text,
 * the tool command lines and the files left in the download folder. The cancel tests need that
 * worker thread, because download returns only once the tool has ended or been stopped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/byte_count.h"
#include "service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/support/model_graph.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The activity message after a user cancel or an application stop. The cancel tests expect it
// under the "success" kind, not "failure".
const std::string kStopped = "Загрузка остановлена.";
// The failure text expected for a licence refusal, whether or not the licence flags are published
// to the state.
const std::string kLicenceMessage =
    "Приложение ранее не было скачано на этом Apple ID. Вы можете воспользоваться другим Apple ID "
    "для установки.";
// The final message once transient network failures have used up all three attempts.
const std::string kTransientMessage =
    "Соединение с сервером App Store оборвалось даже после автоматических повторов. Проверьте VPN "
    "или интернет и попробуйте ещё раз.";

// One reference service for the whole program: its lookup path gives the
// expected sizes.
zztest::ServiceFixture& lookupService() {
  // A function-local static, built on the first call and shared by every Fixture in the process,
  // so its base URL stays the same across tests.
  static zztest::ServiceFixture service;
  return service;
}

// A prepared, signed-in model on a scratch data folder with the simulated
// ipatool, short timing, and every published state kept.
struct Fixture {
  // Declared first, so it is destroyed last, after the simulator, the environment guards and the
  // graph that use its paths.
  TempTree tree;
  SimIpatool sim{tree};
  // Sets the lookup URL variable for the fixture's lifetime. Member order means it is in place
  // before graph is constructed.
  ScopedEnv lookup{"ZEZADUV58_LOOKUP_URL", lookupService().baseUrl() + "lookup"};
  ModelGraph graph{tree.path("data")};
  Model& model = graph.model;
  // Guards states, because the emit callback runs on whichever thread calls download while the
  // test thread reads publishedBytes.
  std::mutex statesMutex;
  std::vector<JSON> states;

  Fixture() {
    // Replaces the session's sleep hook with one that returns at once, so the session's own waits
    // cost no time.
    model.session.sleepMs = [](int) {};
    // Shortened timing: a silent tool is given up on after 600 ms, the first retry pause is 40 ms,
    // and the tick is 100 ms.
    model.downloadTiming = {.startDeadlineMs = 600, .retryPauseMs = 40, .tickMs = 100};
    model.prepare();
    // The model ignores download calls when it is not authenticated (see the last test), so the
    // fixture signs in and marks the state authenticated before any test body runs.
    model.session.login("buyer@example.com", "pw", "", nullptr);
    model.set({{"isAuthenticated", true}, {"step", "application"}});
    // Installed after the setup calls, so only states published by the test's own calls are kept.
    // Other channels are dropped.
    model.emit = [this](const std::string& channel, const JSON& data) {
      if (channel != "state") return;
      std::lock_guard lock(statesMutex);
      states.push_back(data);
    };
  }

  // Reads one field of the published activity object, such as "kind" or "message".
  std::string activity(const char* key) { return model.stateValue("activity")[key]; }
  std::string log() { return model.stateString("downloadLog"); }
  bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }
  fs::path folder() const { return graph.toolchain.downloadsDir(); }

  // Counts only "download" command lines, so the sign-in runs made in the constructor are left
  // out.
  int toolRuns() const {
    int runs = 0;
    for (const JSON& args : sim.commandLines())
      if (!args.empty() && args[0] == "download") ++runs;
    return runs;
  }

  // Names of the package and partial files left in the download folder.
  std::vector<std::string> packages() const {
    std::vector<std::string> out;
    // Passing an error code means a missing download folder gives an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) {
      const std::string ext = e.path().extension().string();
      // Matches on the last extension only: "app-old.ipa.tmp" counts as ".tmp", and "notes.txt" is
      // ignored.
      if (ext == ".ipa" || ext == ".tmp") out.push_back(e.path().filename().string());
    }
    return out;
  }

  std::vector<uint64_t> publishedBytes() {
    std::lock_guard lock(statesMutex);
    std::vector<uint64_t> out;
    // Copies the byte counts under the lock, in the order the states were emitted.
    for (const JSON& s : states) out.push_back(asU64(s["downloadedBytes"]));
    return out;
  }

  // Runs the download on a thread of its own (as the worker would) and
  // calls act once the condition holds; returns how long the download took.
  std::chrono::milliseconds downloadAndThen(const std::function<bool()>& when,
                                            const std::function<void()>& act,
                                            const std::string& id = "686449807") {
    // The clock starts before the thread does, so the returned time includes the wait for the
    // condition and the join.
    const auto start = std::chrono::steady_clock::now();
    // The lambda captures by reference. The join below ends the thread while id and model are
    // still in scope.
    std::thread worker([&] { model.download(id, true, true, true); });
    // Polls every 10 ms for at most 1000 rounds, about 10 seconds. act runs even if the condition
    // never became true.
    for (int i = 0; i < 1000 && !when(); ++i) std::this_thread::sleep_for(10ms);
    act();
    worker.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
};

// Runs once with a padded App Store ID and once with a bundle ID. Each run must produce the
// matching tool flag, the trimmed identifier, a clean folder and progress that never decreases.
TEST(ModelDownload, ByAppStoreIdAndByBundleIdWithProgressThatNeverGoesBack) {
  struct Case {
    std::string id;
    const char* flag;
    std::string bundleId;
  };
  for (const Case& c :
       {Case{" 686449807 ", "--app-id", "com.example.app"},
        Case{"ph.telegra.Telegraph", "--bundle-identifier", "ph.telegra.Telegraph"}}) {
    Fixture f;
    // 1,000,000 bytes per second with 600,000 padding bytes, so progress is published before the
    // file is complete; the "between" check at the end relies on this.
    f.sim.scenario({{"bytesPerSecond", 1000000},
                    {"ipaPaddingBytes", 600000},
                    {"displayName", "Telegram"},
                    {"version", "11.4"},
                    {"minimumOS", "15.0"}});
    // Earlier packages and partial files go; other files stay.
    fs::create_directories(f.folder());
    // Leftovers from an earlier run. The download must remove the old package and the partial file
    // and leave the unrelated notes file.
    for (const char* name : {"app-old.ipa", "app-old.ipa.tmp", "notes.txt"})
      std::ofstream(f.folder() / name) << "x";

    f.model.download(c.id, true, true, true);

    const JSON s = f.model.snapshot();
    EXPECT_TRUE(f.model.downloadSucceeded) << f.log();
    // The model trims surrounding whitespace, so " 686449807 " must come back as "686449807" in
    // the state, the output path and the tool arguments.
    const std::string trimmed = c.id == " 686449807 " ? "686449807" : c.id;
    const std::string path = f.graph.toolchain.outputPath(trimmed);
    EXPECT_EQ(s["downloadedIPA"], path);
    EXPECT_EQ(s["downloadedIdentifier"], trimmed);
    EXPECT_EQ(s["downloadedIPAInfo"], JSON({{"bundleID", c.bundleId},
                                            {"displayName", "Telegram"},
                                            {"version", "11.4"},
                                            {"minimumIOS", "15.0"}}));
    EXPECT_EQ(s["step"], "device");
    EXPECT_EQ(s["activity"]["message"], "IPA скачан. Теперь выберите подключённый iPhone.");
    EXPECT_EQ(s["isBusy"], false);
    EXPECT_EQ(s["isDownloading"], false);
    // This size comes from the lookup service, not from the file. 24000512 bytes is logged as
    // "24.0 МБ", which is the count divided by 1,000,000 to one decimal (24.0005 rounds to 24.0).
    EXPECT_EQ(s["expectedDownloadBytes"], 24000512);
    // The final published count must equal the size on disk of the finished package.
    EXPECT_EQ(asU64(s["downloadedBytes"]), fs::file_size(path));
    EXPECT_EQ(f.packages(), std::vector<std::string>{fs::path(path).filename().string()});
    EXPECT_TRUE(fs::exists(f.folder() / "notes.txt"));
    EXPECT_TRUE(f.logHas("Zezaduv58: ожидаемый размер IPA — 24.0 МБ."));
    EXPECT_TRUE(f.logHas("Zezaduv58: App Store начал передавать IPA."));
    EXPECT_TRUE(f.logHas("в архиве — «Telegram» (" + c.bundleId + "), версия 11.4."));

    const std::vector<JSON> lines = f.sim.commandLines();
    // Argument layout checked below: index 1 is the identifier flag, index 2 the trimmed
    // identifier, and index 4 the output path.
    ASSERT_EQ(f.toolRuns(), 1);
    const JSON& args = lines.back();
    EXPECT_EQ(args[1], c.flag);
    EXPECT_EQ(args[2], trimmed);
    EXPECT_EQ(args[4], path);

    // Progress climbs through values between nothing and the whole file.
    const std::vector<uint64_t> bytes = f.publishedBytes();
    bool between = false;
    // Starts at 1 so each value is compared with the one before. between becomes true once any
    // value lies strictly between zero and the final file size.
    for (size_t i = 1; i < bytes.size(); ++i) {
      EXPECT_GE(bytes[i], bytes[i - 1]) << "at " << i;
      if (bytes[i] > 0 && bytes[i] < fs::file_size(path)) between = true;
    }
    EXPECT_TRUE(between);
  }
}

// With the last three arguments false, the step stays "application" and the message announces
// installation. A prepaid flag set beforehand is cleared by the new package.
TEST(ModelDownload, WithoutChoosingTheDeviceTheStepStays) {
  Fixture f;
  // A file fetched from the cabinet earlier was prepaid; this package is not.
  f.model.prepaidInstall = true;
  f.model.download("1000000001", false, false, false);
  EXPECT_TRUE(f.model.downloadSucceeded);
  EXPECT_FALSE(f.model.prepaidInstall);
  EXPECT_EQ(f.model.stateString("step"), "application");
  EXPECT_EQ(f.activity("message"), "IPA скачан. Начинаем установку на iPhone.");
  // The demo application is in the lookup's seed too.
  EXPECT_EQ(f.model.stateValue("expectedDownloadBytes"), 24000512);
}

// The lookup has no entry for this bundle ID, so the expected size stays null and the log says
// only the downloaded amount is shown.
TEST(ModelDownload, UnknownSizeStillDownloads) {
  Fixture f;
  f.model.download("com.unlisted.app", true, true, true);
  EXPECT_TRUE(f.model.downloadSucceeded);
  EXPECT_EQ(f.model.stateValue("expectedDownloadBytes"), nullptr);
  EXPECT_TRUE(
      f.logHas("Zezaduv58: App Store не сообщил общий размер; показываем загруженный объём."));
}

// Only one restart is allowed. In the first block the first run is silent and the second works. In
// the second block every run is silent, so the download fails after two runs and leaves no files.
TEST(ModelDownload, SilentStartIsRestartedOnceThenFailsWithTheStartTimeout) {
  {
    Fixture f;
    // downloadFailTimes 1 limits the silent behaviour to the first run.
    f.sim.scenario({{"download", "silent"}, {"downloadFailTimes", 1}});
    f.model.download("686449807", true, true, true);
    EXPECT_TRUE(f.model.downloadSucceeded) << f.log();
    EXPECT_EQ(f.toolRuns(), 2);
    EXPECT_TRUE(f.logHas(
        "Zezaduv58: App Store не начал передачу за 120 секунд; перезапускаем запрос один раз."));
  }
  Fixture f;
  f.sim.scenario({{"download", "silent"}});
  f.model.download("686449807", true, true, true);
  EXPECT_FALSE(f.model.downloadSucceeded);
  EXPECT_EQ(f.toolRuns(), 2);
  EXPECT_EQ(f.activity("kind"), "failure");
  EXPECT_EQ(f.activity("message"),
            "App Store не начал загрузку за отведённое время. Файл приложения ещё не получен. "
            "Повторите попытку позже или проверьте подключение через другую сеть. Если ошибка "
            "повторяется, отправьте журнал операций в поддержку.");
  // Partial files from both silent runs must be gone.
  EXPECT_TRUE(f.packages().empty());
}

TEST(ModelDownload, TransientAndDamagedArchiveFailuresAreRetriedUpToThreeAttempts) {
  // Every network and archive text the flow knows is retried, and a second
  // attempt that works is a success.
  for (const std::string text :
       {"read tcp 10.0.0.2:50412->17.253.53.207:443: read: connection reset by peer",
        "An existing connection was forcibly closed by the remote host. wsarecv",
        "dial tcp: lookup iosapps.itunes.apple.com: no such host",
        "Get \"https://p25-buy.itunes.apple.com\": net/http: request timeout", "read: i/o timeout",
        "unexpected EOF", "network is unreachable", "temporary failure in name resolution",
        "could not resolve host", "operation timed out", "the connection was reset",
        "couldn't connect to server", "could not connect to host", "zip: not a valid zip file",
        "failed to open zip reader: EOF", "failed to replicate zip: short read"}) {
    Fixture f;
    // Each error text fails the first run only. The second attempt then succeeds, so the log must
    // name attempt 2 of 3.
    f.sim.scenario({{"download", "transient"}, {"downloadFailTimes", 1}, {"errorText", text}});
    f.model.download("686449807", true, true, true);
    EXPECT_TRUE(f.model.downloadSucceeded) << text;
    EXPECT_EQ(f.toolRuns(), 2) << text;
    EXPECT_TRUE(f.logHas("повторяем загрузку (попытка 2 из 3).")) << text;
  }

  struct Case {
    const char* outcome;
    std::string reason;
    std::string message;
  };
  for (const Case& c :
       {Case{"transient", "запрос к App Store завершился временной сетевой ошибкой",
             kTransientMessage},
        Case{"invalidZip", "App Store вернул повреждённый временный архив",
             "App Store дважды передал повреждённый архив. Попробуйте ещё раз позже или выберите "
             "другой вариант приложения."}}) {
    Fixture f;
    // Without downloadFailTimes every run fails, so all three attempts are used.
    f.sim.scenario({{"download", c.outcome}});
    const auto start = std::chrono::steady_clock::now();
    f.model.download("686449807", true, true, true);
    // The pause doubles from retryPauseMs. Three attempts have two pauses, 40 ms then 80 ms, so at
    // least 120 ms passes even with the session sleep stubbed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms) << "pauses of 40 and 80 ms";
    EXPECT_FALSE(f.model.downloadSucceeded);
    EXPECT_EQ(f.toolRuns(), 3) << c.outcome;
    EXPECT_TRUE(f.logHas("Zezaduv58: " + c.reason +
                         "; удаляем неполный файл и автоматически повторяем загрузку (попытка 3 "
                         "из 3)."));
    // Three is the limit: no fourth attempt may start.
    EXPECT_FALSE(f.logHas("попытка 4"));
    EXPECT_EQ(f.activity("message"), c.message);
    EXPECT_TRUE(f.packages().empty()) << c.outcome;
  }
}

// Each case fails on the first run without a retry. The table gives the expected message, the
// model flags, the unavailability reason and whether the session ends.
TEST(ModelDownload, OtherFailuresEndAtOnceWithTheirMessageAndFlags) {
  struct Case {
    const char* name;
    JSON scenario;
    bool publishFlags;
    std::string message;
    bool license, unavailable;
    JSON reason;
    bool signedOut;
  };
  // Some case pairs differ in a way that is easy to miss. A customer message about the country
  // selects the region text. A licence refusal at the purchase step that carries that message is
  // reported as unavailable, not as a licence problem. An expired session signs out even when the
  // tool's new sign-in asks for a code.
  const std::vector<Case> cases = {
      {"licence", {{"download", "license"}}, true, kLicenceMessage, true, false, nullptr, false},
      {"unavailable",
       {{"download", "unavailable"}},
       true,
       "App Store отклонил загрузку. Приложение больше не распространяется в App Store.",
       false,
       true,
       "Приложение больше не распространяется в App Store.",
       false},
      {"unavailable in the region",
       {{"download", "unavailable"},
        {"customerMessage", "This app is not available in your country or region."}},
       true,
       "App Store отклонил загрузку. Приложение недоступно в стране, указанной в этом Apple ID. "
       "Используйте Apple ID с регионом, где приложение есть в App Store.",
       false,
       true,
       "Приложение недоступно в стране, указанной в этом Apple ID. Используйте Apple ID с "
       "регионом, где приложение есть в App Store.",
       false},
      {"licence, flags kept to the model",
       {{"download", "license"}},
       false,
       kLicenceMessage,
       true,
       false,
       nullptr,
       false},
      {"expired session",
       {{"download", "expired"}},
       true,
       "Сессия входа в Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново, затем "
       "повторите установку.",
       false,
       false,
       nullptr,
       true},
      {"refused at the licence purchase",
       {{"download", "license"},
        {"refusedAt", "purchase"},
        {"customerMessage", "This app is not available in your country or region."}},
       true,
       "App Store отклонил загрузку. Приложение недоступно в стране, указанной в этом Apple ID. "
       "Используйте Apple ID с регионом, где приложение есть в App Store.",
       false,
       true,
       "Приложение недоступно в стране, указанной в этом Apple ID. Используйте Apple ID с "
       "регионом, где приложение есть в App Store.",
       false},
      {"expired session, the tool's new sign-in wants a code",
       {{"download", "expired"}, {"relogin", "code"}},
       true,
       "Сессия входа в Apple ID устарела. Выйдите из Apple ID в Zezaduv58 и войдите заново, затем "
       "повторите установку.",
       false,
       false,
       nullptr,
       true},
      {"crash",
       {{"download", "crash"}},
       true,
       "Компонент App Store завершился с внутренней ошибкой. Попробуйте ещё раз; если повторится — "
       "откройте журнал операций, нажмите «Скопировать» и пришлите текст в поддержку.",
       false,
       false,
       nullptr,
       false},
      {"exit 0 without a file",
       {{"download", "noFile"}},
       true,
       "Не удалось скачать приложение из App Store. Попробуйте ещё раз. Если ошибка повторяется, "
       "откройте журнал операций, нажмите «Скопировать» и пришлите текст в поддержку.",
       false,
       false,
       nullptr,
       false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.sim.scenario(c.scenario);
    // The third argument is the negation of publishFlags and the fourth is publishFlags itself.
    // When publishFlags is false, the flags are set on the model but kept out of the published
    // state.
    f.model.download("686449807", true, !c.publishFlags, c.publishFlags);
    const JSON s = f.model.snapshot();
    EXPECT_FALSE(f.model.downloadSucceeded) << c.name;
    EXPECT_EQ(f.toolRuns(), 1) << c.name;
    EXPECT_EQ(s["activity"]["kind"], "failure") << c.name;
    EXPECT_EQ(s["activity"]["message"], c.message) << c.name;
    EXPECT_EQ(f.model.licenseRequired, c.license) << c.name;
    EXPECT_EQ(f.model.appUnavailable, c.unavailable) << c.name;
    // A null reason in the table stands for an empty string on the model.
    EXPECT_EQ(f.model.appUnavailableReason, c.reason.is_null() ? "" : c.reason.get<std::string>())
        << c.name;
    EXPECT_EQ(s["licenseRequired"], c.license && c.publishFlags) << c.name;
    EXPECT_EQ(s["appUnavailable"], c.unavailable && c.publishFlags) << c.name;
    // A reason that is not published must stay null in the snapshot.
    EXPECT_EQ(s["appUnavailableReason"], c.publishFlags ? c.reason : JSON()) << c.name;
    EXPECT_EQ(s["isAuthenticated"], !c.signedOut) << c.name;
    // An expired session clears authentication and sends the step back to "account".
    EXPECT_EQ(s["step"], c.signedOut ? "account" : "application") << c.name;
    EXPECT_EQ(s["isBusy"], false) << c.name;
    EXPECT_EQ(s["downloadedIPA"], nullptr) << c.name;
    EXPECT_TRUE(f.logHas("Zezaduv58: ошибка загрузки — ")) << c.name;
    EXPECT_TRUE(f.packages().empty()) << c.name;
  }
}

// Both a user cancel and an application stop must end a stalled transfer, remove its partial file,
// and report the stop under the success kind.
TEST(ModelDownload, CancelDuringTheTransferEndsTheToolAndRemovesThePartialFile) {
  struct Case {
    const char* name;
    std::function<void(Model&)> stop;
  };
  for (const Case& c : {Case{"cancel", [](Model& m) { m.cancelDownload(); }},
                        Case{"application stop", [](Model& m) { m.requestStop(); }}}) {
    Fixture f;
    // Half the package arrives, then nothing more: only a cancel ends it.
    f.sim.scenario({{"download", "stall"}, {"ipaPaddingBytes", 400000}});
    const auto took = f.downloadAndThen(
        [&] { return asU64(f.model.stateValue("downloadedBytes")) > 0; }, [&] { c.stop(f.model); });
    // The stalled tool never ends by itself, so finishing within 5 seconds shows that the stop
    // ended it.
    EXPECT_LT(took, 5s) << c.name;
    EXPECT_FALSE(f.model.downloadSucceeded) << c.name;
    EXPECT_EQ(f.activity("kind"), "success") << c.name;
    EXPECT_EQ(f.activity("message"), kStopped) << c.name;
    // After the stop, the published byte count is reset to zero and the stage text still names the
    // download.
    EXPECT_EQ(f.model.stateValue("downloadedBytes"), 0) << c.name;
    EXPECT_EQ(f.model.stateString("downloadStage"), "Скачиваем IPA из App Store…") << c.name;
    EXPECT_TRUE(f.logHas("Zezaduv58: загрузка остановлена пользователем; неполный файл удалён."));
    EXPECT_TRUE(f.packages().empty()) << c.name;
    EXPECT_FALSE(f.model.downloadActive) << c.name;
  }
}

// A 20 second retry pause means the cancel lands inside the pause after the first transient
// failure. The total must stay under 10 s with one run, so the cancel has to cut the pause short
// and prevent the second attempt.
TEST(ModelDownload, CancelDuringTheRetryPauseStartsNoFurtherAttempt) {
  Fixture f;
  f.model.downloadTiming.retryPauseMs = 20000;
  f.sim.scenario({{"download", "transient"}});
  const auto took = f.downloadAndThen([&] { return f.logHas("(попытка 2 из 3)"); },
                                      [&] { f.model.cancelDownload(); });
  EXPECT_LT(took, 10s);
  EXPECT_EQ(f.toolRuns(), 1);
  EXPECT_EQ(f.activity("message"), kStopped);
  EXPECT_TRUE(f.packages().empty());
  // A cancel with no download running changes nothing for the next one.
  f.model.cancelDownload();
  f.sim.scenario(JSON::object());
  f.model.download("686449807", true, true, true);
  EXPECT_TRUE(f.model.downloadSucceeded);
}

TEST(ModelDownload, BadInputAndIgnoredRequestsRunNoTool) {
  struct Case {
    std::string id;
    std::string message;
  };
  const std::string notAnId =
      "Это не похоже на App Store ID или bundle ID. Введите число из ссылки на приложение в App "
      "Store (например, 686449807) или bundle ID вида com.example.app.";
  // Empty and whitespace-only input get the prompt to enter an ID. Inner spaces, non-Latin
  // letters, a URL, and text starting with "--" are all refused as not an ID.
  const std::vector<Case> cases = {
      {"", "Введите App Store ID или bundle ID приложения."},
      {" \t\n ", "Введите App Store ID или bundle ID приложения."},
      {"6864 49807", notAnId},
      {"com.example app", notAnId},
      {"ру.телеграм", notAnId},
      {"https://apps.apple.com/ru/app/telegram/", notAnId},
      {"--output=/etc/passwd", notAnId},
  };
  // One fixture serves every case, because none of them may run the tool.
  Fixture f;
  for (const Case& c : cases) {
    f.model.download(c.id, true, true, true);
    EXPECT_EQ(f.activity("kind"), "failure") << c.id;
    EXPECT_EQ(f.activity("message"), c.message) << c.id;
    EXPECT_FALSE(f.model.downloadSucceeded);
    EXPECT_FALSE(f.model.stateBool("isBusy"));
  }
  // Busy, or not signed in to the Apple ID: nothing happens at all.
  f.model.success("");
  f.model.set({{"isBusy", true}});
  f.model.download("686449807", true, true, true);
  f.model.set({{"isBusy", false}, {"isAuthenticated", false}});
  f.model.download("686449807", true, true, true);
  EXPECT_EQ(f.activity("kind"), "success");
  // No download run may appear across any case in this test.
  EXPECT_EQ(f.toolRuns(), 0);
  EXPECT_FALSE(f.model.downloadSucceeded);
}

}  // namespace
