/*
 * Runs an Apple ID sign-in with a two-factor code, then a sign-out, through a headless session
 * with the simulated ipatool. It checks where ipatool's account file appears and that it is gone
 * after sign-out. It also checks the order of steps and that the code field was shown. Finally it
 * checks that no secret, including the keychain passphrase ipatool was given on its command line,
 * shows up in the logs or in any message sent to the page.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/apple/sim_bundle.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/support/headless_app.h"
#include "tests/support/headless_session.h"

namespace fs = std::filesystem;

namespace {

TEST(HeadlessSignIn, SetupToAccountToApplicationAndBack) {
  TempTree tree;
  SimIpatool sim{tree};
  const std::string email = "john.appleseed@example.com";
  const std::string password = "Hunter2-Secret-Pw";
  const std::string code = "704215";
  // The simulated tool accepts only this password and this code.
  sim.scenario({{"password", password}, {"twoFactorCode", code}});

  // Input stays open until each reply is in: the end of input ends the
  // tools still running.
  HeadlessSession session(
      simIpatoolBundle(tree), tree.root.string(),
      {{"XDG_DATA_HOME", tree.path("data")},
       {"HOME", tree.path("home")},
       {"IPATOOL_SIM_SCENARIO", sim.scenarioPath}});
  ASSERT_TRUE(session.started());
  // The ids are sent one at a time, and each reply is awaited before the next request goes out.
  const JSON requests[] = {
      {{"channel", "model:appleLogin"}, {"args", {email, password}}, {"id", 1}},
      {{"channel", "model:submitCode"}, {"args", {code}}, {"id", 2}},
      {{"channel", "model:appleLogout"}, {"args", JSON::array()}, {"id", 3}}};
  // ipatool keeps its account where it always does, under its HOME: the
  // data folder's, never the user's.
  const std::string account = tree.path("data/vuzur/appstore-cpp-v1/.ipatool/account");
  bool accountSaved = false;
  for (const JSON& request : requests) {
    session.send(request);
    ASSERT_FALSE(session.waitReply(request["id"]).is_null()) << request;
    // The file is sampled right after the code reply, because by the end the sign-out has deleted
    // it.
    if (request["id"] == 2) accountSaved = fs::exists(account);
  }
  EXPECT_TRUE(accountSaved);
  EXPECT_FALSE(fs::exists(account));
  // HOME points into the tree, so a .ipatool folder there would mean the tool used the user's
  // home.
  EXPECT_FALSE(fs::exists(tree.path("home/.ipatool")));
  HeadlessRun run;
  run.exitStatus = session.finish();
  // These lines keep each message as raw text, for the secret scan at the end.
  for (const JSON& m : session.messages()) run.lines.push_back(m.dump());
  EXPECT_EQ(run.exitStatus, 0);

  std::vector<std::string> steps;
  std::vector<JSON> replies;
  std::string lastLog;
  std::vector<std::string> logs;
  bool sawCodeField = false;
  for (const JSON& m : run.messages()) {
    ASSERT_TRUE(m.is_object());
    if (m["type"] == "rpc") replies.push_back(m);
    if (m["type"] != "event" || m["channel"] != "state") continue;
    const JSON& s = m["data"];
    // Consecutive states with the same step collapse into one entry.
    if (steps.empty() || steps.back() != s["step"]) steps.push_back(s["step"]);
    if (s["needsTwoFactorCode"] == true) sawCodeField = true;
    lastLog = s["downloadLog"];
    logs.push_back(lastLog);
  }
  // The order is: setup, then account after preparation, application once the code is accepted,
  // and account again after sign-out.
  EXPECT_EQ(steps, (std::vector<std::string>{"setup", "account", "application", "account"}));
  EXPECT_TRUE(sawCodeField);
  ASSERT_EQ(replies.size(), 3u);
  for (const JSON& r : replies) EXPECT_EQ(r["ok"], true) << r;

  // The passphrase the tool received never reaches the log either.
  std::string passphrase;
  // The passphrase is the value that follows the flag in any recorded call. If several calls carry
  // it, the last one is kept.
  for (const JSON& args : sim.commandLines())
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--keychain-passphrase") passphrase = args[i + 1];
  // The passphrase must actually have been passed, or the scan below proves nothing about it.
  ASSERT_FALSE(passphrase.empty());
  EXPECT_FALSE(lastLog.empty());
  // The e-mail is searched for here but not in the page messages below, since the page shows it as
  // the account's label.
  for (const std::string& log : logs)
    for (const std::string& secret : {email, password, code, passphrase})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // Only the account e-mail is shown on the page; the secrets go nowhere.
  for (const std::string& line : run.lines)
    for (const std::string& secret : {password, code, passphrase})
      EXPECT_EQ(line.find(secret), std::string::npos) << secret;
}

}  // namespace
