#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/headless_app.h"

namespace {
const std::string kApp = ZZ_BUNDLE_DIR "/zezaduv58";
}

TEST(HeadlessBridge, UnknownChannelGetsExactlyOneReplyAndTheProcessExitsZero) {
  const HeadlessRun run = runHeadless("{\"channel\":\"nope\",\"id\":7}\n", kApp);
  EXPECT_EQ(run.exitStatus, 0);
  // Start-up preparation publishes state events beside the reply.
  std::vector<std::string> replies;
  for (const std::string& line : run.lines)
    if (line.find(R"("type":"rpc")") != std::string::npos) replies.push_back(line);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0],
            R"({"error":"Неизвестная команда","id":7,"kind":"error","ok":false,"type":"rpc"})");
}

TEST(HeadlessBridge, BadInputGetsNoReplyAndDoesNotStopTheBridge) {
  std::string input;
  input += "not json\n";
  input += "[1,2,3]\n";
  input += std::string(1 << 20, '#') + "\n";                       // 1 MiB of garbage
  input += "{\"channel\":\"app:version\",\"id\":\"\xC3\x28\"}\n";  // invalid UTF-8
  input += std::string(200000, '[') + std::string(200000, ']') + "\n";
  input += "{\"channel\":5,\"id\":1}\n";
  input += "\n";
  input += "{\"channel\":\"app:version\",\"id\":2}\n";
  input += "{\"channel\":\"model:dismissSheet\",\"args\":[\"license\"],\"id\":3}\n";
  const HeadlessRun run = runHeadless(input, kApp);
  EXPECT_EQ(run.exitStatus, 0);

  std::vector<JSON> replies;
  bool sawState = false;
  for (const JSON& m : run.messages()) {
    ASSERT_TRUE(m.is_object()) << "every output line is one JSON object";
    if (m["type"] == "rpc") replies.push_back(m);
    if (m["type"] == "event" && m["channel"] == "state") sawState = true;
  }
  ASSERT_EQ(replies.size(), 2u);
  // The detached request and the worker request may answer in either order.
  std::sort(replies.begin(), replies.end(),
            [](const JSON& a, const JSON& b) { return a["id"] < b["id"]; });
  EXPECT_EQ(replies[0], JSON({{"type", "rpc"}, {"id", 2}, {"ok", true}, {"data", "1.2.9"}}));
  EXPECT_EQ(replies[1], JSON({{"type", "rpc"}, {"id", 3}, {"ok", true}, {"data", true}}));
  EXPECT_TRUE(sawState);
}

TEST(HeadlessBridge, EmptyInputEndsCleanly) {
  const HeadlessRun run = runHeadless("", kApp);
  EXPECT_EQ(run.exitStatus, 0);
}

// A service call that fails leaves its line in the operation log, stamped and
// cleaned like the others, so that the log is not empty when support asks.
TEST(HeadlessBridge, AFailedServiceCallIsLogged) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zz-offline-XXXXXX").string();
  const fs::path bundle = mkdtemp(tmpl.data());
  fs::copy_file(kApp, bundle / "zezaduv58");
  fs::create_directory_symlink(fs::path(ZZ_BUNDLE_DIR) / "resources", bundle / "resources");
  std::ofstream(bundle / "server.url") << "http://127.0.0.1:9/api/desktop/\n";  // nothing listens
  const HeadlessRun run = runHeadless("{\"channel\":\"backend:loginStart\",\"id\":1}\n",
                                      (bundle / "zezaduv58").string());
  fs::remove_all(bundle);
  EXPECT_EQ(run.exitStatus, 0);
  const std::string line =
      "] Zezaduv58: запрос к серверу POST auth/start не выполнен (нет ответа: ";
  bool replied = false;
  bool logged = false;
  for (const JSON& m : run.messages()) {
    if (m.value("type", "") == "rpc" && m.value("id", 0) == 1) {
      replied = true;
      EXPECT_EQ(m.value("kind", ""), "network") << m.dump();
    }
    if (m.value("channel", "") == "state" &&
        m["data"].value("downloadLog", "").find(line) != std::string::npos)
      logged = true;
  }
  EXPECT_TRUE(replied);
  EXPECT_TRUE(logged);
}

namespace {

// A message nested far deeper than any page sends would overflow the stack
// of the thread that copies it; it is ignored like any malformed message.
TEST(HeadlessBridge, DeeplyNestedMessageIsIgnoredWithoutACrash) {
  std::string input = "{\"channel\":\"app:version\",\"id\":1,\"args\":" + std::string(100000, '[') +
                      std::string(100000, ']') + "}\n";
  input += "{\"channel\":\"app:version\",\"id\":2}\n";
  const HeadlessRun run = runHeadless(input, kApp);
  EXPECT_EQ(run.exitStatus, 0);
  std::vector<JSON> replies;
  for (const JSON& m : run.messages())
    if (m.is_object() && m["type"] == "rpc") replies.push_back(m);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], 2);
}

}  // namespace
