/*
 * Drives AppleSession against a simulated ipatool whose behaviour each test sets through a
 * scenario and whose command lines it records. The session builds each tool command from the
 * toolchain and a storage key kept in a protected file under the configuration folder, turns tool
 * failures into Russian messages, and keeps a pending two-factor sign-in between login and
 * submitCode. An unreadable saved session produces a warning and is moved aside by the next login.
 * Pauses between retries are replaced so tests record their lengths instead of waiting.
 */
#include "apple/apple_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "apple/tool_json.h"
#include "apple/toolchain.h"
#include "backend/protected_secret.h"
#include "backend/store.h"
#include "errors/app_error.h"
#include "tests/apple/sim_ipatool.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct AppleSessionTest : ::testing::Test {
  // Members are built in declaration order, so the tree exists before the simulator writes into
  // it, and the toolchain and store exist before the session that uses them.
  TempTree tree;
  SimIpatool sim{tree};
  Toolchain toolchain{tree.path("data"), tree.path("app")};
  Store store{tree.path("data")};
  AppleSession session{toolchain, store};
  // waits receives each requested pause in milliseconds; lines receives the progress lines passed
  // to collect().
  std::vector<int> waits;
  std::vector<std::string> lines;

  void SetUp() override {
    // Replacing sleepMs means retry pauses cost no time and end up in waits.
    session.sleepMs = [this](int ms) { waits.push_back(ms); };
  }
  AppleSession::LineCallback collect() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
  // false reads the key already stored; with no readable key it throws, as a test below shows.
  std::string key() { return session.storageKey(false); }
  std::string config(const std::string& rel) { return toolchain.configDir() + "/" + rel; }
  // Folders that a reset moved the unreadable session into, sitting in data beside the live one.
  std::vector<std::string> asideFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tree.path("data")))
      if (e.path().filename().string().starts_with("appstore-cpp-v1.unreadable-"))
        out.push_back(e.path().string());
    return out;
  }
};

TEST_F(AppleSessionTest, CommandLinesCarryCredentialsInKeyOrder) {
  sim.scenario({{"twoFactorCode", "123456"}});
  // The scenario demands a code, so login stops at 2fa and leaves the sign-in pending.
  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr), JSON({{"status", "2fa"}}));
  EXPECT_TRUE(session.hasPending());
  EXPECT_EQ(session.submitCode("123456", nullptr),
            JSON({{"status", "ok"}, {"email", "user@example.com"}}));
  // Signing out and then clearing the record leaves only the single info command to inspect.
  session.revoke();
  sim.clearCommandLines();
  session.info();
  const std::string k = key();
  const auto logged = sim.commandLines();
  ASSERT_EQ(logged.size(), 1u);
  // The passphrase goes on the line even for a read-only info call.
  EXPECT_EQ(logged[0], JSON({"auth", "info", "--format", "json", "--keychain-passphrase", k,
                             "--non-interactive"}));
  EXPECT_EQ(k.size(), 44u);

  sim.clearCommandLines();
  session.login("user@example.com", "pw", "", nullptr);
  session.submitCode("123456", nullptr);
  session.revoke();
  const auto lines = sim.commandLines();
  // Expected: the first login, the retry carrying the code, info polls confirming the sign-in, and
  // revoke last.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], JSON({"auth", "login", "--email", "user@example.com", "--format", "json",
                            "--keychain-passphrase", k, "--password", "pw", "--non-interactive"}));
  EXPECT_EQ(lines[1],
            JSON({"auth", "login", "--email", "user@example.com", "--format", "json", "--auth-code",
                  "123456", "--keychain-passphrase", k, "--password", "pw", "--non-interactive"}));
  // The confirmation polls info, then sign-out.
  EXPECT_EQ(lines[2][1], "info");
  // Removing the account needs no passphrase: the key stays off that line.
  EXPECT_EQ(lines.back(), JSON({"auth", "revoke", "--format", "json", "--non-interactive"}));
}

TEST_F(AppleSessionTest, KeyFileHoldsTheKeyOnlyInProtectedForm) {
  // true makes sure the key file exists before it is read back.
  const std::string k = session.storageKey(true);
  const std::string file = readAll(config("storage-key.dpapi"));
  // The file starts with a fixed marker and holds the key only in a form that dpapiUnprotect
  // reverses, with owner-only read and write permissions.
  EXPECT_TRUE(file.starts_with("QMK1"));
  EXPECT_EQ(file.find(k), std::string::npos);
  EXPECT_EQ(dpapiUnprotect(reinterpret_cast<const uint8_t*>(file.data()), file.size()), k);
  EXPECT_EQ(fs::status(config("storage-key.dpapi")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(session.storageKey(false), k);
}

TEST_F(AppleSessionTest, DownloadIdFlagAndCommandLine) {
  session.login("user@example.com", "pw", "", nullptr);
  // An all-digit id is sent as --app-id; anything else, even an empty id, as --bundle-identifier.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"123456789", "--app-id"},
      {"com.example.app", "--bundle-identifier"},
      {"123abc", "--bundle-identifier"},
      {"", "--bundle-identifier"},
  };
  for (const auto& [id, flag] : cases) {
    sim.clearCommandLines();
    const std::string out = toolchain.outputPath(id);
    session.download(id, out, {});
    const auto logged = sim.commandLines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], JSON({"download", flag, id, "--output", out, "--purchase", "--format",
                               "json", "--keychain-passphrase", key(), "--non-interactive"}))
        << id;
  }
}

TEST_F(AppleSessionTest, DownloadFeedsWholeLinesAndWritesTheArchive) {
  session.login("user@example.com", "pw", "", nullptr);
  // At 400000 bytes per second, 200000 bytes of padding keep the transfer running for roughly half
  // a second, long enough for 20 ms ticks to see the .tmp file.
  sim.scenario({{"bytesPerSecond", 400000}, {"ipaPaddingBytes", 200000}});
  std::string seen;
  bool grewAsTmp = false;
  ProcOptions caller;
  // Output arrives in blocks; they are joined here and must hold exactly one complete JSON line.
  caller.onOutput = [&](std::string_view block) { seen += block; };
  const std::string out = toolchain.outputPath("42");
  // Without a terminal ipatool prints no progress: the file grows as .tmp.
  caller.onTick = [&] { grewAsTmp = grewAsTmp || fs::exists(out + ".tmp"); };
  caller.tickMs = 20;
  const ProcResult r = session.download("42", out, caller);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::file_size(out) > 200000u);
  // After success the archive exists only under its final name.
  EXPECT_FALSE(fs::exists(out + ".tmp"));
  EXPECT_TRUE(grewAsTmp);
  const auto done = jsonLines(seen);
  ASSERT_EQ(done.size(), 1u) << seen;
  EXPECT_EQ(done[0]["output"], out);
  EXPECT_EQ(done[0]["success"], true);
  EXPECT_EQ(seen.find("PROGRESS"), std::string::npos);
}

TEST_F(AppleSessionTest, LoginFailuresBecomeRussianMessages) {
  struct Case {
    JSON scenario;
    std::string password;
    std::string messageStart;
    bool unreachable;
  };
  // Only the unreachable case sets appleUnreachable, and no failure leaves a pending two-factor
  // step.
  const std::vector<Case> cases = {
      {{{"password", "right"}}, "wrong", "Неверный Apple ID или пароль.", false},
      {{{"login", "disabled"}}, "pw", "Apple заблокировала покупки для этого Apple ID.", false},
      {{{"login", "unreachable"}}, "pw", "Компьютер не смог найти серверы Apple", true},
      {{{"login", "crash"}}, "pw", "Компонент App Store завершился с внутренней ошибкой.", false},
      {{{"login", "tooMany"}}, "pw", "Apple временно ограничила попытки входа.", false},
  };
  for (const Case& c : cases) {
    sim.scenario(c.scenario);
    const JSON r = session.login("user@example.com", c.password, "", nullptr);
    EXPECT_EQ(r.value("status", ""), "error") << c.scenario;
    EXPECT_TRUE(r.value("message", "").starts_with(c.messageStart)) << r;
    EXPECT_EQ(r.value("appleUnreachable", false), c.unreachable) << r;
    EXPECT_FALSE(session.hasPending());
  }
}

TEST_F(AppleSessionTest, TwoFactorRoundTripAndWrongCode) {
  sim.scenario({{"twoFactorCode", "654321"}});
  // A code with no sign-in waiting is answered with a request to start over.
  EXPECT_EQ(session.submitCode("654321", nullptr),
            JSON({{"status", "error"}, {"message", "Начните вход заново."}}));
  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr)["status"], "2fa");
  // A wrong code ends the pending step, so even the right code afterwards asks to start over.
  const JSON wrong = session.submitCode("111111", nullptr);
  EXPECT_TRUE(wrong["message"].get<std::string>().starts_with("Неверный или просроченный код"));
  EXPECT_EQ(session.submitCode("654321", nullptr)["message"], "Начните вход заново.");

  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr)["status"], "2fa");
  // cancel drops the pending step; a fresh login starts a new one that the right code completes.
  session.cancel();
  EXPECT_FALSE(session.hasPending());
  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr)["status"], "2fa");
  EXPECT_EQ(session.submitCode("654321", collect())["status"], "ok");
}

TEST_F(AppleSessionTest, CancelEndsARunningSignInPromptly) {
  sim.scenario({{"login", "hang"}});
  auto running = std::async(std::launch::async,
                            [&] { return session.login("user@example.com", "pw", "", nullptr); });
  // The pause lets the first login start and hang before the overlapping calls.
  std::this_thread::sleep_for(400ms);
  // While one sign-in runs, a second login gets a wait message and revoke throws.
  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr),
            JSON({{"status", "error"}, {"message", "Дождитесь завершения предыдущего входа."}}));
  EXPECT_THROW(session.revoke(), AppError);
  const auto cancelledAt = std::chrono::steady_clock::now();
  session.cancel();
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  // cancel must stop the hung tool within 600 ms, and the first login then reports cancelled.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 600ms);
  EXPECT_EQ(running.get(), JSON({{"status", "cancelled"}}));
}

TEST_F(AppleSessionTest, InfoAnswersWithoutRetries) {
  session.login("user@example.com", "pw", "", nullptr);
  waits.clear();
  JSON r = session.info();
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(r["authenticated"], true);
  EXPECT_EQ(r["email"], "user@example.com");

  session.revoke();
  r = session.info();  // "not found" is not busy: no retry
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(r["authenticated"], false);
  EXPECT_EQ(r["email"], nullptr);

  // An attempt that runs out of time ends the check at once.
  session.login("user@example.com", "pw", "", nullptr);
  waits.clear();
  sim.clearCommandLines();
  sim.scenario({{"info", "hang"}});
  // With 300 ms allowed and the tool hanging, one attempt is made and the result is flagged
  // timedOut instead of retried.
  session.infoTimeoutMs = 300;
  r = session.info();
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(sim.commandLines().size(), 1u);
  EXPECT_EQ(r["timedOut"], true);
  EXPECT_EQ(r["authenticated"], false);
  EXPECT_EQ(r["email"], nullptr);
}

TEST_F(AppleSessionTest, ConfirmationPollsEightTimes) {
  // Apple's answer without the address, and a keyring that kept nothing.
  sim.scenario({{"login", "noAccountSaved"}, {"accountEmail", ""}});
  const JSON r = session.login("user@example.com", "pw", "", collect());
  // Seven pauses between eight info polls, starting at 600 ms and growing by 200 ms each, 8400 ms
  // in all.
  EXPECT_EQ(waits, (std::vector<int>{600, 800, 1000, 1200, 1400, 1600, 1800}));
  EXPECT_EQ(r["status"], "error");
  EXPECT_TRUE(r["message"].get<std::string>().starts_with("Apple подтвердил вход, но Zezaduv58"));
  ASSERT_FALSE(lines.empty());
  // The final collected line comes from the last info check.
  EXPECT_TRUE(lines.back().starts_with("ipatool auth info: ")) << lines.back();

  // Without a readable session the login's own account line still counts.
  waits.clear();
  sim.scenario({{"login", "noAccountSaved"}});
  // Here the login's own account line carries the address, so the sign-in succeeds after the same
  // seven pauses.
  EXPECT_EQ(session.login("other@example.com", "pw", "", nullptr),
            JSON({{"status", "ok"}, {"email", "other@example.com"}}));
  EXPECT_EQ(waits.size(), 7u);
}

TEST_F(AppleSessionTest, AccountWithoutReadableKeyWarnsThenResets) {
  struct Case {
    const char* name;
    bool keyFile;  // a foreign key file instead of none
  };
  for (const Case c : {Case{"missing key", false}, Case{"foreign key", true}}) {
    // Wiping data each round keeps the previous round's aside folder from being counted.
    fs::remove_all(tree.path("data"));
    tree.write("data/appstore-cpp-v1/.ipatool/account", "saved by someone");
    // The foreign file is plain text, not a protected blob, so no key can be read from it.
    if (c.keyFile) tree.write("data/appstore-cpp-v1/storage-key.dpapi", "not a protected blob");
    sim.clearCommandLines();
    const JSON r = session.info();
    EXPECT_EQ(r["storageWarning"],
              "Не удалось прочитать сохранённую сессию Apple ID. Войдите заново: прежние "
              "данные будут сохранены в резервной копии.")
        << c.name;
    EXPECT_EQ(r["authenticated"], false);
    EXPECT_EQ(r["output"], "");
    // With the key unreadable the warning is produced without running the tool at all.
    EXPECT_TRUE(sim.commandLines().empty()) << c.name;
    // Reading the key must throw; reaching ADD_FAILURE means it did not.
    try {
      session.storageKey(false);
      ADD_FAILURE() << c.name;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind, "APPSTORE_KEY_UNAVAILABLE");
      EXPECT_TRUE(e.flag);
    }
    // A code step never resets; the first step does.
    EXPECT_EQ(session.submitCode("123456", nullptr)["status"], "error");
    // The successful login leaves exactly one aside folder, holding the old account file byte for
    // byte.
    EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr)["status"], "ok") << c.name;
    const auto aside = asideFolders();
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(readAll(aside[0] + "/.ipatool/account"), "saved by someone");
    EXPECT_EQ(session.info()["authenticated"], true);
  }
}

TEST_F(AppleSessionTest, AccountTheKeyDoesNotOpenWarnsThenResets) {
  session.login("user@example.com", "pw", "", nullptr);
  const std::string saved = readAll(config(".ipatool/account"));
  // A key that does not open the saved account.
  fs::remove(config("storage-key.dpapi"));
  const auto blob = dpapiProtect("another key");
  tree.write("data/appstore-cpp-v1/storage-key.dpapi", std::string(blob.begin(), blob.end()));
  const JSON r = session.info();
  EXPECT_EQ(r["storageWarning"],
            "Не удалось прочитать сохранённую сессию Apple ID. Войдите заново: прежние данные "
            "будут сохранены в резервной копии.");
  EXPECT_EQ(r["authenticated"], false);
  // Downloads are refused until a new sign-in; that one keeps the old data.
  EXPECT_THROW(session.download("42", toolchain.outputPath("42"), {}), AppError);
  EXPECT_EQ(session.login("user@example.com", "pw", "", nullptr)["status"], "ok");
  const auto aside = asideFolders();
  ASSERT_EQ(aside.size(), 1u);
  // The reset moved the account file unchanged.
  EXPECT_EQ(readAll(aside[0] + "/.ipatool/account"), saved);
  EXPECT_EQ(session.info()["authenticated"], true);
}

TEST_F(AppleSessionTest, IpatoolKeepsItsFilesUnderThePrivateHomeInTheFileKeyring) {
  // The user's own home, and a session bus with a Secret Service that the
  // tool would pick if it could reach it.
  ScopedEnv home("HOME", tree.path("home"));
  // A session bus address must exist, so passing shows the tool kept to the file keyring even with
  // one available.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  sim.scenario({{"ipaPaddingBytes", 1000}});
  ASSERT_EQ(session.login("user@example.com", "secret-pw", "", nullptr)["status"], "ok");
  ASSERT_EQ(session.info()["authenticated"], true);
  // Sign-in, check and download all run first so every file the tool writes is in place.
  ASSERT_EQ(session.download("42", toolchain.outputPath("42"), {}).exitCode, 0);

  // Nothing lands in the user's home; the account file lives under the configuration folder.
  EXPECT_FALSE(fs::exists(tree.path("home/.ipatool")));
  const std::string account = readAll(config(".ipatool/account"));
  ASSERT_FALSE(account.empty());
  // Encrypted with the passphrase: neither the address nor the password shows.
  EXPECT_EQ(account.find("user@example.com"), std::string::npos);
  EXPECT_EQ(account.find("secret-pw"), std::string::npos);
  EXPECT_TRUE(fs::exists(config(".ipatool/cookies")));
  // The .ipatool folder is owner-only, mode 0700.
  EXPECT_EQ(fs::status(config(".ipatool")).permissions() & fs::perms::all, fs::perms::owner_all);

  session.revoke();
  EXPECT_FALSE(fs::exists(config(".ipatool/account")));
  EXPECT_FALSE(fs::exists(tree.path("home/.ipatool")));
}

TEST_F(AppleSessionTest, VerboseLinesReachNeitherTheLogNorTheResult) {
  // "--verbose" debug lines carry the password, the code and Apple's token.
  sim.scenario({{"verbose", "always"}, {"twoFactorCode", "482913"}});
  EXPECT_EQ(session.login("user@example.com", "secret-pw", "", collect())["status"], "2fa");
  EXPECT_EQ(session.submitCode("482913", collect())["status"], "ok");
  sim.scenario({{"verbose", "always"}, {"download", "unavailable"}});
  std::string seen;
  ProcOptions caller;
  caller.onOutput = [&](std::string_view block) { seen += block; };
  const ProcResult r = session.download("42", toolchain.outputPath("42"), caller);
  EXPECT_EQ(r.exitCode, 1);
  const JSON state = session.info();
  // Four texts are checked: the streamed output, the result's output, info's output and all
  // collected progress lines joined.
  for (const std::string& text : {seen, r.output, state["output"].get<std::string>(), [&] {
                                    std::string all;
                                    for (const std::string& l : lines) all += l;
                                    return all;
                                  }()}) {
    EXPECT_EQ(text.find("secret-pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("482913"), std::string::npos) << text;
    // No debug-level JSON record may pass through any of them.
    EXPECT_EQ(text.find("\"level\":\"debug\""), std::string::npos) << text;
  }
  // The plain error line stays, with Apple's reason.
  EXPECT_NE(r.output.find("received error: This item is no longer available."), std::string::npos)
      << r.output;
}

TEST_F(AppleSessionTest, SignOutWithoutAccountSucceeds) {
  EXPECT_NO_THROW(session.revoke());
  session.login("user@example.com", "pw", "", nullptr);
  EXPECT_NO_THROW(session.revoke());
  EXPECT_EQ(session.info()["authenticated"], false);
}

TEST_F(AppleSessionTest, ToolThatCannotStartGetsTheLaunchMessage) {
  toolchain.ensureIpatool();
  // Removing every execute bit makes the tool impossible to launch, so login reports the start-up
  // failure message.
  fs::permissions(toolchain.ipatoolPath(),
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  const JSON r = session.login("user@example.com", "pw", "", nullptr);
  EXPECT_TRUE(r["message"].get<std::string>().starts_with(
      "Не удалось запустить компонент входа в Apple ID."))
      << r;
}

}  // namespace
