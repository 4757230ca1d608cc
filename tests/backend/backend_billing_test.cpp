/*
 * Tests the Backend's paid-install calls against FakeApi: reserving, completing and refunding an
 * install, reporting failures, listing a device's installs and starting an IPA download. Beyond
 * the bodies and headers sent, it pins down how settlement replies are classed: a refusal keeps
 * its status and serviceAnswer, while a lost answer has kind network.
 */
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "errors/app_error.h"
#include "tests/backend/fake_api.h"

namespace {

JSON bodyOf(const FakeApi::Call& call) { return JSON::parse(call.body); }

// True when the string survives a dump with strict UTF-8 checking and parses back as a JSON
// string.
bool validUtf8(const std::string& s) {
  return JSON::parse(JSON(s).dump(-1, ' ', false, JSON::error_handler_t::strict), nullptr, false)
      .is_string();
}

class BillingTest : public ::testing::Test {
 protected:
  // SetUp runs after the members are built, so every test starts signed in with token t.
  void SetUp() override { backend.saveToken("t"); }

  FakeApi api;
  TempDir data;
  Store store{data.path()};
  Backend backend{store, api.config()};
};

TEST_F(BillingTest, ReservationSendsTheCallersBodyWithTheToken) {
  api.reply("POST", "consume/", 200, R"({"balance": 450, "price": 50})");
  const JSON body = {{"operation_id", "op-1"}, {"app_key", "vk"},         {"app_name", "ВК"},
                     {"app_id", "1"},          {"device_name", "iPhone"}, {"device_udid", "u"},
                     {"platform", "win"}};
  EXPECT_EQ(backend.reserveInstall(body)["balance"], 450);
  const auto call = api.lastCall();
  EXPECT_EQ(call.path, "/api/consume/");
  // The caller's body is sent as it is, with no fields added or removed.
  EXPECT_EQ(bodyOf(call), body);
  EXPECT_EQ(call.headers.find("Authorization")->second, "Token t");
}

TEST_F(BillingTest, SettlementBodiesCarryOnlyWhatIsKnown) {
  api.reply("POST", "consume/complete/", 200, R"({"balance": 450})");
  api.reply("POST", "consume/refund/", 200, R"({"balance": 500})");
  backend.completeInstall("op-1", "com.vk.vkclient");
  EXPECT_EQ(bodyOf(api.lastCall()),
            (JSON{{"operation_id", "op-1"}, {"bundle_id", "com.vk.vkclient"}}));
  backend.completeInstall("op-1", "");
  // An empty bundle id or reason is left out of the body rather than sent empty.
  EXPECT_EQ(bodyOf(api.lastCall()), (JSON{{"operation_id", "op-1"}}));
  backend.refundInstall("op-1", "");
  EXPECT_EQ(bodyOf(api.lastCall()), (JSON{{"operation_id", "op-1"}}));

  // 5000 bytes of two-byte letters after one ASCII byte: the cut falls in
  // the middle of a letter and must step back to its start.
  std::string reason = "x";
  for (int i = 0; i < 2500; ++i) reason += "ж";
  backend.refundInstall("op-1", reason);
  const std::string sent = bodyOf(api.lastCall())["error"];
  // The text is 5001 bytes: one ASCII byte, then two-byte letters. A 900-byte cut would keep only
  // the first byte of letter 450, so it drops back to 899 = 1 + 2 × 449.
  EXPECT_EQ(sent.size(), 899u);
  EXPECT_TRUE(validUtf8(sent));
  EXPECT_EQ(sent, reason.substr(0, 899));
}

TEST_F(BillingTest, FailureReportCutsOnlyATextError) {
  api.reply("POST", "install/failed/", 200, "{}");
  backend.reportInstallFailure({{"stage", "install"}, {"error", std::string(1200, 'e')}});
  // A text error longer than 900 bytes is cut to 900; a non-text error such as 42 passes through
  // untouched, and other fields are kept.
  EXPECT_EQ(bodyOf(api.lastCall())["error"], std::string(900, 'e'));
  EXPECT_EQ(bodyOf(api.lastCall())["stage"], "install");
  backend.reportInstallFailure({{"stage", "install"}, {"error", 42}});
  EXPECT_EQ(bodyOf(api.lastCall())["error"], 42);
}

TEST_F(BillingTest, DeviceInstallsSendsOnlyAWellFormedUdid) {
  api.reply("GET", "installs/device", 200, R"({"keys": ["vk"]})");
  const std::string hex40 = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string udid;
    bool sent;
  };
  // A udid of 1 to 80 characters of the kinds shown (letters, digits, hyphen) is sent. An empty
  // udid, 81 characters, an underscore, a space or non-ASCII is not, and an empty key list is
  // returned locally.
  const std::vector<Case> cases = {{"", false},
                                   {std::string(81, 'a'), false},
                                   {"abc_def", false},
                                   {"iPhone Анны", false},
                                   {std::string(80, 'a'), true},
                                   {"00008101-000A1B2C3D4E5F60", true},
                                   {hex40, true}};
  for (const auto& c : cases) {
    const size_t before = api.calls().size();
    const JSON reply = backend.deviceInstalls(c.udid);
    SCOPED_TRACE(c.udid);
    EXPECT_EQ(api.calls().size() - before, c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(api.lastCall().query, "udid=" + c.udid);
      EXPECT_EQ(reply, (JSON{{"keys", {"vk"}}}));
    } else {
      EXPECT_EQ(reply, (JSON{{"keys", JSON::array()}}));
    }
  }
}

TEST_F(BillingTest, SignedOutCallsSendNothing) {
  backend.saveToken("");
  try {
    backend.reserveInstall({{"operation_id", "op-1"}});
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind, "unauthorized");
    // With no token the reservation fails before any request, and httpStatus 0 records that no
    // HTTP reply came back.
    EXPECT_EQ(e.httpStatus, 0);
  }
  EXPECT_TRUE(api.calls().empty());
}

// The settlement journal tells a refusal from a lost answer by the status.
TEST_F(BillingTest, RefusalsCarryTheirStatusAndAnswersCallTheHook) {
  int answered = 0;
  backend.onAnswered = [&] { ++answered; };
  api.reply("POST", "consume/", 402, R"({"detail": "Недостаточно средств на балансе."})");
  api.reply("POST", "consume/refund/", 404, R"({"detail": "Операция не найдена."})");
  api.reply("POST", "consume/complete/", 200, R"({"balance": 1})");
  for (const auto& [path, status] :
       std::vector<std::pair<std::string, int>>{{"consume/", 402}, {"consume/refund/", 404}}) {
    try {
      backend.request(path, "POST", JSON::object(), true);
      ADD_FAILURE() << path;
    } catch (const AppError& e) {
      EXPECT_EQ(e.httpStatus, status);
    }
  }
  // Refusals do not call onAnswered; only the successful completion does, once.
  EXPECT_EQ(answered, 0);
  backend.completeInstall("op", "");
  EXPECT_EQ(answered, 1);
}

// Only the service's own JSON answer moves a settlement on: a proxy's page,
// an empty success or a "gone" reply is a lost answer.
TEST_F(BillingTest, SettlementsTrustOnlyTheServicesOwnAnswer) {
  struct Case {
    int status;
    std::string body;
    bool result;         // a result rather than an error
    std::string kind;    // of the error
    bool serviceAnswer;  // of the error
  };
  // Only a 200 JSON reply is a result. A 200 with HTML or no body, or a 410, counts as a network
  // loss; other refusals are errors, with serviceAnswer set only when the body is the service's
  // JSON detail.
  const std::vector<Case> cases = {
      {200, R"({"balance": 500})", true, "", false},
      {200, "<html><body>OK</body></html>", false, "network", false},
      {200, "", false, "network", false},
      {410, R"({"detail": "Gone."})", false, "network", false},
      {404, "<html><body>Not Found</body></html>", false, "error", false},
      {409, "", false, "error", false},
      {404, R"({"detail": "Операция не найдена."})", false, "error", true},
      {409, R"({"detail": "Установка уже подтверждена."})", false, "error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    api.reply("POST", "consume/refund/", c.status, c.body);
    try {
      EXPECT_EQ(backend.refundInstall("op-1", "")["balance"], 500);
      EXPECT_TRUE(c.result);
    } catch (const AppError& e) {
      EXPECT_FALSE(c.result);
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.serviceAnswer, c.serviceAnswer);
    }
  }
}

TEST_F(BillingTest, AFetchStartCarriesTheClientsKey) {
  api.reply("POST", "ipa/abc-1/download/start", 200, R"({"grant": "g"})");
  backend.ipaDownloadStart("abc-1", "key-1");
  const auto call = api.lastCall();
  // The caller's key goes into the Idempotency-Key header, and the body is an empty object.
  ASSERT_NE(call.headers.find("Idempotency-Key"), call.headers.end());
  EXPECT_EQ(call.headers.find("Idempotency-Key")->second, "key-1");
  EXPECT_EQ(bodyOf(call), JSON::object());
}

}  // namespace
