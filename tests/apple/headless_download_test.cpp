/*
 * Checks a full download through a headless session. It builds a bundle copy that uses the
 * simulated ipatool and the reference service. It signs in to the service by approving a device
 * sign-in, signs in to an Apple ID, and downloads an app by its App Store ID. It then replays the
 * state events sent after the download request and checks four things: progress never goes
 * backwards, the final state, where the IPA was saved, and that the log and page messages never
 * carry the password.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/byte_count.h"
#include "service_fixture.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/support/headless_session.h"

namespace fs = std::filesystem;

namespace {

// A copy of the bundle whose tools folder holds the simulated ipatool and
// whose server.url points at the reference service.
std::string testBundle(const TempTree& tree, const zztest::ServiceFixture& service) {
  // Everything is copied under the temporary tree, so the bundle goes away with it. copy_file
  // fails if the target exists, so each TempTree must be new.
  const fs::path bundle = tree.root / "bundle";
  fs::create_directories(bundle / "resources" / "tools");
  fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", bundle / "zezaduv58");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, bundle / "resources" / "tools" / name);
  service.writeServerUrl(bundle);
  // The copied executable is what HeadlessSession starts. Its tools folder and server.url sit
  // beside it.
  return (bundle / "zezaduv58").string();
}

// Builds the envelope each request is sent in. Replies are matched to requests by the id, through
// waitReply.
JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

TEST(HeadlessDownload, SignInToBothAccountsThenDownloadToTheDeviceStep) {
  TempTree tree;
  SimIpatool sim{tree};
  zztest::ServiceFixture service;
  const std::string email = "kate.buyer@example.com";
  const std::string password = "Tr0ub4dor-Secret";
  // The password must match what is sent at sign-in. The rate and padding shape the simulated
  // transfer that the progress loop below inspects. The app is keyed by the same ID that
  // model:download receives.
  sim.scenario({{"password", password},
                {"bytesPerSecond", 2000000},
                {"ipaPaddingBytes", 1500000},
                {"apps",
                 {{"686449807",
                   {{"bundleId", "ph.telegra.Telegraph"},
                    {"displayName", "Telegram"},
                    {"version", "11.4"},
                    {"minimumOS", "15.0"}}}}}});
  const std::string app = testBundle(tree, service);
  // XDG_DATA_HOME puts the saved IPA under the tree, which the path check at the end relies on.
  // The lookup URL sends the size query to the reference service, so the expected size comes from
  // its seed.
  HeadlessSession session(app, tree.root.string(),
                          {{"XDG_DATA_HOME", tree.path("data")},
                           {"IPATOOL_SIM_SCENARIO", sim.scenarioPath},
                           {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}});
  ASSERT_TRUE(session.started());
  // No request is sent until a state with the account step arrives. A null result means the wait
  // gave up.
  ASSERT_FALSE(session.waitState([](const JSON& s) { return s["step"] == "account"; }).is_null());

  // The service: a device sign-in approved on the service's page.
  session.send(request("backend:loginStart", JSON::array(), 1));
  const JSON started = session.waitReply(1);
  ASSERT_EQ(started["ok"], true) << started;
  const std::string link = started["data"]["verification_url"];
  // The 11 is the length of "request_id=", so the substring is the id after it. That is what the
  // service marks approved.
  ASSERT_TRUE(service.approveSignIn(link.substr(link.find("request_id=") + 11)));
  // Polled only after approval, so the status should already read approved.
  session.send(request("backend:loginPoll", JSON::array(), 2));
  EXPECT_EQ(session.waitReply(2)["data"]["status"], "approved");

  // The Apple ID.
  session.send(request("model:appleLogin", {email, password}, 3));
  ASSERT_EQ(session.waitReply(3)["ok"], true);

  // The download, by App Store ID.
  const size_t before = session.count();
  session.send(request("model:download", {"686449807"}, 4));
  const JSON reply = session.waitReply(4);
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["data"], true);
  // The session must end with status 0 before its messages are read in full.
  EXPECT_EQ(session.finish(), 0);

  JSON last;
  uint64_t previous = 0;
  bool sawProgress = false;
  const std::vector<JSON> messages = session.messages();
  for (size_t i = before; i < messages.size(); ++i) {
    const JSON& m = messages[i];
    if (m["type"] != "event" || m["channel"] != "state") continue;
    const uint64_t bytes = asU64(m["data"]["downloadedBytes"]);
    // Each state's downloadedBytes must be at least the one before it.
    EXPECT_GE(bytes, previous);
    // Only a state that is still downloading with bytes above zero counts, so the final state
    // alone can't satisfy this check.
    if (m["data"]["isDownloading"] == true && bytes > 0) sawProgress = true;
    previous = bytes;
    last = m["data"];
  }
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(last["step"], "device");
  EXPECT_EQ(last["isBusy"], false);
  EXPECT_EQ(last["expectedDownloadBytes"], 24000512);
  // The simulated app's bundleId and minimumOS are reported under the keys bundleID and
  // minimumIOS.
  EXPECT_EQ(last["downloadedIPAInfo"], JSON({{"bundleID", "ph.telegra.Telegraph"},
                                             {"displayName", "Telegram"},
                                             {"version", "11.4"},
                                             {"minimumIOS", "15.0"}}));
  const std::string ipa = last["downloadedIPA"];
  EXPECT_TRUE(fs::exists(ipa));
  EXPECT_TRUE(ipa.starts_with(tree.path("data")));

  const std::string log = last["downloadLog"];
  EXPECT_NE(log.find("Zezaduv58: загрузка завершена, IPA сохранён."), std::string::npos) << log;
  // Neither the log nor anything else sent to the page holds the secrets;
  // the e-mail appears only as the account's label.
  EXPECT_EQ(log.find(email), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
  // Every message is scanned, including those from before the download.
  for (const JSON& m : messages) EXPECT_EQ(m.dump().find(password), std::string::npos);
}

}  // namespace
