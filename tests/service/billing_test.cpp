/*
 * Tests how the service charges for installs: a reservation on consume/ deducts kInstall at once,
 * complete keeps the charge, and refund returns it. Repeating the same settlement answers 200 with
 * already_settled, while the opposite settlement answers 409. After each scenario the tests
 * compare s.balance() with their own arithmetic and run expectLedgerConsistent on s.ledger().
 * Other tests cover the device install list, stored failure reports, and admin-armed faults that
 * either replace an answer before the handler runs or cut the response after it ran.
 */
#include <gtest/gtest.h>

#include <random>

#include "ledger_check.h"
#include "testing/service/service_fixture.h"

using nlohmann::json;

namespace {

// Price of one install reservation; the default account goes from 500 to 450 after one.
constexpr int64_t kInstall = 50;

// Builds a full reservation body where only the operation id, app key and device UDID vary. A
// repeated operation id is treated as the same reservation.
json reserveBody(const std::string& op, const std::string& key = "vk",
                 const std::string& udid = "00008030-001A2B3C4D5E6F70") {
  return {{"operation_id", op},    {"app_key", key},          {"app_name", "ВКонтакте"},
          {"app_id", "564177498"}, {"device_name", "iPhone"}, {"device_udid", udid},
          {"platform", "win"}};
}

// Each pair gets a fresh fixture. For example, refund then complete goes 450 to 500 on the refund,
// the complete is refused with 409, and the balance stays at 500.
TEST(ServiceBilling, SettlementTransitions) {
  struct Case {
    std::string first, second;
    int secondStatus;
    bool alreadySettled;
    int64_t balanceAfter;
  };
  const std::vector<Case> cases = {
      {"complete", "complete", 200, true, 450},
      {"refund", "refund", 200, true, 500},
      {"complete", "refund", 409, false, 450},
      {"refund", "complete", 409, false, 500},
  };
  for (const auto& c : cases) {
    zztest::ServiceFixture s;
    std::string token = s.tokenFor();
    // ASSERT, since every case depends on the 50 being taken at reservation time.
    ASSERT_EQ(s.api("POST", "consume/", reserveBody("op-1"), token).json()["balance"], 450);
    auto first = s.api("POST", "consume/" + c.first + "/", {{"operation_id", "op-1"}}, token);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.json()["already_settled"], false);
    auto second = s.api("POST", "consume/" + c.second + "/", {{"operation_id", "op-1"}}, token);
    // Labels any failure below with the pair being tested.
    SCOPED_TRACE(c.first + " then " + c.second);
    EXPECT_EQ(second.status, c.secondStatus);
    if (c.secondStatus == 200) {
      EXPECT_EQ(second.json()["already_settled"], c.alreadySettled);
    }
    // A detail string is expected on the second answer whether it succeeded or conflicted.
    EXPECT_TRUE(second.json()["detail"].is_string());
    EXPECT_EQ(s.balance(), c.balanceAfter);
    expectLedgerConsistent(s.ledger());
  }
}

TEST(ServiceBilling, RefundAfterCompleteIsRefusedWithRussianDetail) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  s.api("POST", "consume/", reserveBody("op-1"), token);
  auto done = s.api("POST", "consume/complete/",
                    {{"operation_id", "op-1"}, {"bundle_id", "com.vk.vkclient"}}, token);
  // Completing with a bundle id is expected to set show_developer_invite.
  EXPECT_EQ(done.json()["show_developer_invite"], true);
  auto refund =
      s.api("POST", "consume/refund/", {{"operation_id", "op-1"}, {"error", "сбой"}}, token);
  EXPECT_EQ(refund.status, 409);
  EXPECT_EQ(refund.json()["detail"], "Установка уже подтверждена — вернуть за неё деньги нельзя.");
  // The refused refund leaves the install row in its completed state.
  EXPECT_EQ(s.ledger()["installs"][0]["state"], "completed");
}

// An account with too little money gets 402 and no ledger entry at all. An empty body answers 400,
// and an unknown operation answers 404.
TEST(ServiceBilling, ReservationNeedsBalanceAndKnownOperation) {
  zztest::ServiceFixture s;
  std::string poor = s.tokenFor("empty@zezaduv58.local");
  auto r = s.api("POST", "consume/", reserveBody("op-1"), poor);
  EXPECT_EQ(r.status, 402);
  EXPECT_EQ(r.json()["detail"],
            "Недостаточно средств на балансе. Пополните баланс, чтобы установить приложение.");
  EXPECT_TRUE(s.ledger("empty@zezaduv58.local")["entries"].empty());

  std::string token = s.tokenFor();
  EXPECT_EQ(s.api("POST", "consume/", json::object(), token).status, 400);
  EXPECT_EQ(s.api("POST", "consume/complete/", {{"operation_id", "nope"}}, token).status, 404);
  // Another account's operation is not visible.
  s.api("POST", "consume/", reserveBody("op-2"), token);
  // Operations are scoped to their account, so another account gets 404 rather than a state
  // conflict.
  EXPECT_EQ(
      s.api("POST", "consume/refund/", {{"operation_id", "op-2"}}, s.tokenFor("x@y.z")).status,
      404);
  // A repeated reservation charges once.
  auto again = s.api("POST", "consume/", reserveBody("op-2"), token);
  // The repeat is recognised by operation id and answers already_reserved without a second charge,
  // so the balance is still 450.
  EXPECT_EQ(again.json()["already_reserved"], true);
  EXPECT_EQ(s.balance(), 500 - kInstall);
}

// A long, mixed sequence: the ledger and an independent model of the rules
// must agree after every step.
TEST(ServiceBilling, LedgerInvariantOverMixedSequence) {
  // Seed 58 makes the random sequence, and so any failure, reproducible. The state map and the
  // counters form the model that the service must match.
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  std::mt19937 rng(58);
  std::map<std::string, std::string> state;  // operation id -> reserved/completed/refunded
  int64_t expected = 500, credits = 0, completed = 0, reserved = 0;
  for (int step = 0; step < 80; ++step) {
    // 0 reserves, 1 completes, 2 refunds and 3 credits 70 through admin. A reservation is forced
    // while no operation exists, so there is always something to settle.
    int action = static_cast<int>(rng() % 4);
    if (action == 0 || state.empty()) {
      std::string op = "op-" + std::to_string(step);
      auto r = s.api("POST", "consume/", reserveBody(op), token);
      // The model predicts 402 whenever the expected balance is below one install price.
      if (expected >= kInstall) {
        ASSERT_EQ(r.status, 200);
        state[op] = "reserved";
        expected -= kInstall;
        ++reserved;
      } else {
        ASSERT_EQ(r.status, 402);
      }
    } else if (action == 3) {
      s.admin("POST", "credit", {{"email", "demo@zezaduv58.local"}, {"amount", 70}});
      expected += 70;
      credits += 70;
    } else {
      auto it = state.begin();
      // Picks any known operation at random, so repeated and opposite settlements also occur.
      std::advance(it, rng() % state.size());
      std::string target = action == 1 ? "completed" : "refunded";
      auto r = s.api("POST", action == 1 ? "consume/complete/" : "consume/refund/",
                     {{"operation_id", it->first}}, token);
      if (it->second == "reserved") {
        ASSERT_EQ(r.status, 200);
        --reserved;
        // A refund returns the 50; a completion keeps it and is only counted.
        if (target == "refunded")
          expected += kInstall;
        else
          ++completed;
        it->second = target;
      } else if (it->second == target) {
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.json()["already_settled"], true);
      } else {
        // The opposite settlement of an already settled operation must be refused.
        ASSERT_EQ(r.status, 409);
      }
    }
    // Checked after every step so a mismatch points at the step that caused it.
    ASSERT_EQ(s.balance(), expected) << "step " << step;
  }
  json ledger = s.ledger();
  expectLedgerConsistent(ledger);
  // Refunds cancel their own charge, so only completed and still-reserved operations reduce the
  // balance. For example, 500 + 70 − 1·50 − 2·50 = 420.
  EXPECT_EQ(ledger["balance"].get<int64_t>(),
            500 + credits - completed * kInstall - reserved * kInstall);
  // Every reservation stays visible with its state.
  for (const auto& row : ledger["installs"])
    EXPECT_EQ(row["state"], state[row["operation_id"].get<std::string>()]);
}

// Only completed installs on the asked device count. Telegram was refunded, whatsapp was on
// another UDID, sberbank was never settled and manual is excluded. vk, completed twice, appears
// once.
TEST(ServiceBilling, DeviceInstallsListCompletedCatalogKeys) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  const std::string udid = "00008030-001A2B3C4D5E6F70";
  struct Op {
    std::string id, key, udid, settle;
  };
  for (const Op& op : std::vector<Op>{{"a", "vk", udid, "complete"},
                                      {"b", "telegram", udid, "refund"},
                                      {"c", "manual", udid, "complete"},
                                      {"d", "whatsapp", "other-udid", "complete"},
                                      {"e", "sberbank", udid, ""},
                                      {"f", "vk", udid, "complete"}}) {
    s.api("POST", "consume/", reserveBody(op.id, op.key, op.udid), token);
    if (!op.settle.empty())
      s.api("POST", "consume/" + op.settle + "/", {{"operation_id", op.id}}, token);
  }
  EXPECT_EQ(s.api("GET", "installs/device?udid=" + udid, nullptr, token).json()["keys"],
            json::array({"vk"}));
  EXPECT_EQ(s.api("GET", "installs/device?udid=unknown", nullptr, token).json()["keys"],
            json::array());
}

// The report must be stored exactly as sent, and it is read back through admin.
TEST(ServiceBilling, FailureReportsAreStored) {
  zztest::ServiceFixture s;
  json report = {
      {"stage", "install"}, {"app_key", "vk"}, {"error", "iPhone не принял приложение."}};
  EXPECT_EQ(s.api("POST", "install/failed/", report, s.tokenFor()).status, 200);
  json stored = s.admin("GET", "reports")["reports"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["report"], report);
}

// Two POSTs to consume/ get the armed 503 HTML answer. The handler does not run for them, so the
// balance stays 500. The third call succeeds, and the used-up fault disappears from the list.
TEST(ServiceFaults, Armed5xxAnswersForCountThenRecovers) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  s.armFault({{"path", "consume/"},
              {"method", "POST"},
              {"status", 503},
              {"count", 2},
              {"body", "<html>Service Unavailable</html>"},
              {"content_type", "text/html"}});
  for (int i = 0; i < 2; ++i) {
    auto r = s.api("POST", "consume/", reserveBody("op-1"), token);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "<html>Service Unavailable</html>");
  }
  // The faulted calls did not run: nothing was reserved.
  EXPECT_EQ(s.balance(), 500);
  EXPECT_EQ(s.api("POST", "consume/", reserveBody("op-1"), token).status, 200);
  EXPECT_EQ(s.balance(), 450);
  EXPECT_TRUE(s.admin("GET", "faults")["faults"].empty());
}

// close_after 5 lets the handler run but cuts the answer after 5 bytes, marked incomplete. The
// retry with the same operation id then shows the charge was taken once.
TEST(ServiceFaults, CutAnswerAfterTheCallRan) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  s.armFault({{"path", "consume/"}, {"close_after", 5}});
  auto r = s.api("POST", "consume/", reserveBody("op-1"), token);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.body.size(), 5u);
  // The reservation happened; the client's retry with the same id is harmless.
  EXPECT_EQ(s.api("POST", "consume/", reserveBody("op-1"), token).json()["already_reserved"], true);
  EXPECT_EQ(s.balance(), 450);
}

// A fault without a path, without a status, or with count 0 is refused with 400. It is sent raw to
// admin/faults, so the body reaches the service exactly as dumped.
TEST(ServiceFaults, MalformedFaultIsRefused) {
  zztest::ServiceFixture s;
  for (const json& bad : {json{{"status", 500}}, json{{"path", "me"}},
                          json{{"path", "me"}, {"status", 500}, {"count", 0}}})
    EXPECT_EQ(s.request("POST", "admin/faults", bad.dump()).status, 400) << bad.dump();
}

}  // namespace
