/*
 * Drives the Apple side of the model on a scratch data folder whose tools folder holds the
 * simulated ipatool. The tests cover: which step preparation picks from the saved session, a
 * failed verification, a sign-in with a two-factor code followed by sign-out, rejected input,
 * cancelling while a code is awaited, and an unreachable server. Each call runs to completion
 * before the snapshot or state is read, so the tests check state right after each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/apple/sim_ipatool.h"
#include "tests/support/model_graph.h"

namespace fs = std::filesystem;

namespace {

// A model on a scratch data folder whose tools folder holds the simulated
// ipatool.
struct Fixture {
  TempTree tree;
  SimIpatool sim{tree};
  ModelGraph graph{tree.path("data")};
  Model& model = graph.model;

  Fixture() {
    // Sleeps the session would make return at once, so retries don't slow the tests.
    model.session.sleepMs = [](int) {};
  }
  std::string activity(const char* key) { return model.stateValue("activity")[key]; }
  std::string log() { return model.stateString("downloadLog"); }
};

TEST(ModelApple, PrepareChoosesTheStepFromTheSavedSession) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    std::string step;
    std::string message;
    std::string accountEmail;
    std::string logHas;
  };
  // Each case gets a new Fixture. Its arrange step runs before prepare.
  const std::vector<Case> cases = {
      {"no session", [](Fixture&) {}, "account", "Компоненты готовы. Войдите в Apple ID.", "", ""},
      {"saved session",
       [](Fixture& f) { f.model.session.login("saved@example.com", "pw", "", nullptr); },
       "application", "Компоненты готовы. Сессия Apple ID восстановлена.", "saved@example.com", ""},
      {"account without its key",
       [](Fixture& f) { f.tree.write("data/appstore-cpp-v1/.ipatool/account", "x"); }, "account",
       "Не удалось прочитать сохранённую сессию Apple ID. Войдите заново: прежние данные "
       "будут сохранены в резервной копии.",
       "", "Zezaduv58: Не удалось прочитать"},
      {"cookie file that no longer parses",
       [](Fixture& f) {
         // A real sign-in saves the session first. The cookie file is then cut short: the session
         // is still restored, and the log notes the unreadable cookies.
         f.model.session.login("saved@example.com", "pw", "", nullptr);
         f.tree.write("data/appstore-cpp-v1/.ipatool/cookies", "[{\"Name\":");
       },
       "application", "Компоненты готовы. Сессия Apple ID восстановлена.", "saved@example.com",
       "файл cookies App Store не читался"},
      {"tool crash",
       [](Fixture& f) {
         // When the session check crashes, preparation treats it as having no session. The tool's
         // panic text is copied into the log.
         f.sim.scenario({{"info", "crash"}});
       },
       "account", "Компоненты готовы. Войдите в Apple ID.", "", "panic: cannot load cookies"},
      {"session check times out",
       [](Fixture& f) {
         f.sim.scenario({{"info", "hang"}});
         // The timeout is cut to 300 ms, while the logged text keeps its fixed wording.
         f.model.session.infoTimeoutMs = 300;
       },
       "account", "Компоненты готовы. Войдите в Apple ID.", "",
       "Zezaduv58: ipatool не ответил на проверку сессии Apple ID за 20 секунд"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.arrange(f);
    f.model.prepare();
    const JSON s = f.model.snapshot();
    EXPECT_EQ(s["step"], c.step) << c.name;
    // In every case the tools are ready and the activity succeeds, even when the saved session
    // couldn't be used.
    EXPECT_EQ(s["toolsReady"], true) << c.name;
    EXPECT_EQ(s["isBusy"], false) << c.name;
    EXPECT_EQ(s["activity"]["kind"], "success") << c.name;
    EXPECT_EQ(s["activity"]["message"], c.message) << c.name;
    EXPECT_EQ(s["accountEmail"], c.accountEmail) << c.name;
    if (!c.logHas.empty()) {
      EXPECT_NE(f.log().find(c.logHas), std::string::npos) << c.name;
    }
  }
}

TEST(ModelApple, FailedPreparationStaysOnSetupWithTheStageInTheLog) {
  TempTree tools;
  // The manifest's hash of 64 'a' characters can't match the damaged file, so verification fails
  // at the verify stage.
  tools.write("ipatool", "damaged");
  tools.write("ipatool-cpp-manifest.json",
              R"({"variants":{"darwin-universal":{"file":"ipatool","sha256":")" +
                  std::string(64, 'a') + "\"}}}");
  Fixture f;
  {
    ScopedEnv env("ROVIR_ADE_VAZUV_AZE", tools.root.string());
    // A separate graph on data2 picks up the damaged tools, leaving the fixture's model unprepared
    // for the busy check below.
    Toolchain toolchain(f.tree.path("data2"), f.tree.path("app"));
    Store store(f.tree.path("data2"));
    Backend backend(store);
    Devices devices;
    Model model(toolchain, backend, store, devices);
    model.prepare();
    const JSON s = model.snapshot();
    EXPECT_EQ(s["step"], "setup");
    EXPECT_EQ(s["toolsReady"], false);
    EXPECT_EQ(s["isBusy"], false);
    EXPECT_EQ(s["activity"]["kind"], "failure");
    EXPECT_TRUE(s["activity"]["message"].get<std::string>().starts_with(
        "Служебный компонент App Store повреждён"));
    EXPECT_NE(s["downloadLog"].get<std::string>().find("этап: verify; код: APPSTORE_HASH_MISMATCH"),
              std::string::npos);
  }
  // A busy model ignores the request.
  f.model.set({{"isBusy", true}});
  f.model.prepare();
  EXPECT_EQ(f.model.stateString("step"), "setup");
  EXPECT_EQ(f.activity("kind"), "idle");
}

TEST(ModelApple, SignInWithCodeAndSignOutKeepSecretsOutOfTheLog) {
  Fixture f;
  const std::string password = "Pa55-word-Secret";
  f.sim.scenario({{"password", password}, {"twoFactorCode", "482913"}});
  f.model.prepare();
  // Spaces and the tab around the e-mail are trimmed before it is stored.
  f.model.appleLogin("  user.name@example.com\t", password);
  JSON s = f.model.snapshot();
  // The model stays busy the whole time the code is awaited.
  EXPECT_EQ(s["isBusy"], true);
  EXPECT_EQ(s["needsTwoFactorCode"], true);
  EXPECT_EQ(s["accountEmail"], "user.name@example.com");
  EXPECT_EQ(s["activity"]["message"], "Введите код с доверенного устройства Apple.");

  // The code is trimmed before it is checked.
  f.model.submitCode(" 482913 ");
  s = f.model.snapshot();
  EXPECT_EQ(s["isBusy"], false);
  EXPECT_EQ(s["isAuthenticated"], true);
  EXPECT_EQ(s["needsTwoFactorCode"], false);
  EXPECT_EQ(s["step"], "application");
  EXPECT_EQ(s["activity"]["message"], "Apple ID подключён. Можно скачать приложение.");

  // The IPA path is set so that sign-out clearing it to null is visible.
  f.model.set({{"downloadedIPA", "/x/app.ipa"}});
  f.model.appleLogout();
  s = f.model.snapshot();
  EXPECT_EQ(s["step"], "account");
  EXPECT_EQ(s["isAuthenticated"], false);
  EXPECT_EQ(s["accountEmail"], "");
  EXPECT_EQ(s["downloadedIPA"], nullptr);
  EXPECT_EQ(s["activity"]["message"], "Сессия Apple ID удалена с этого компьютера.");

  const std::string passphrase = f.model.session.storageKey(false);
  // Unlike the page, the model's log leaves out even the e-mail.
  for (const std::string& secret :
       {password, std::string("482913"), passphrase, std::string("user.name@example.com")})
    EXPECT_EQ(f.log().find(secret), std::string::npos) << secret;
}

TEST(ModelApple, BadInputIsRejectedWithoutChangingState) {
  Fixture f;
  f.model.prepare();
  struct Case {
    std::function<void(Model&)> act;
    std::string message;
  };
  // An e-mail that is blank after trimming and an empty password are both rejected. The code must
  // be exactly six digits: five, seven or a letter fail.
  const std::vector<Case> cases = {
      {[](Model& m) { m.appleLogin("   ", "pw"); }, "Введите Apple ID и пароль."},
      {[](Model& m) { m.appleLogin("a@b.c", ""); }, "Введите Apple ID и пароль."},
      {[](Model& m) { m.submitCode("12345"); }, "Введите шестизначный код подтверждения."},
      {[](Model& m) { m.submitCode("1234567"); }, "Введите шестизначный код подтверждения."},
      {[](Model& m) { m.submitCode("12345a"); }, "Введите шестизначный код подтверждения."},
  };
  for (const Case& c : cases) {
    c.act(f.model);
    // Each rejection only reports the failure: the model isn't busy and no e-mail is stored.
    EXPECT_EQ(f.activity("kind"), "failure");
    EXPECT_EQ(f.activity("message"), c.message);
    EXPECT_EQ(f.model.stateBool("isBusy"), false);
    EXPECT_EQ(f.model.stateString("accountEmail"), "");
  }
}

TEST(ModelApple, CancelWhileWaitingForTheCodeAndIgnoredRequests) {
  Fixture f;
  f.sim.scenario({{"twoFactorCode", "111222"}});
  // Before preparation the tools are not ready: ignored silently.
  f.model.appleLogin("user@example.com", "pw");
  EXPECT_EQ(f.activity("kind"), "idle");
  EXPECT_TRUE(f.sim.commandLines().empty());

  f.model.prepare();
  f.model.appleLogin("user@example.com", "pw");
  ASSERT_TRUE(f.model.stateBool("needsTwoFactorCode"));
  // While the code is awaited the model stays busy: a sign-out is ignored.
  f.model.appleLogout();
  EXPECT_TRUE(f.model.stateBool("needsTwoFactorCode"));

  // Cancelling clears the code field and the busy flag, so a later code has no sign-in to finish.
  f.model.cancelLogin();
  EXPECT_FALSE(f.model.stateBool("needsTwoFactorCode"));
  EXPECT_FALSE(f.model.stateBool("isBusy"));
  EXPECT_EQ(f.activity("kind"), "idle");
  // The code is refused with a request to start over, and the account stays signed out.
  f.model.submitCode("111222");
  EXPECT_EQ(f.activity("message"), "Начните вход заново.");
  EXPECT_FALSE(f.model.stateBool("isAuthenticated"));
}

TEST(ModelApple, UnreachableAppleIsFlagged) {
  Fixture f;
  // Once this scenario's sign-in fails, the unreachable flag is set, the activity reports failure
  // and the model is free again.
  f.sim.scenario({{"login", "unreachable"}});
  f.model.prepare();
  f.model.appleLogin("user@example.com", "pw");
  EXPECT_TRUE(f.model.stateBool("appleUnreachable"));
  EXPECT_EQ(f.activity("kind"), "failure");
  EXPECT_FALSE(f.model.stateBool("isBusy"));
}

}  // namespace
