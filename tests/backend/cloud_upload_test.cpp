/*
 * Tests that saving a downloaded package to the cabinet runs through the model against the
 * reference service, using the fixture's small chunks so that a file of a few chunks goes up in
 * several requests. Each test builds a fresh CabinetFixture, often hooks onEvent to act at a
 * chosen transfer stage, such as arming a fault, cancelling or rewriting the file, and then checks
 * the activity message, the chunk offsets the service recorded, the ledger and the balance. The
 * purchase, chunk, cancel and complete endpoints are reached only through model.saveIpaToCloud, so
 * faults are armed before that call or from inside the event hook.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/backend/cabinet_fixture.h"
#include "tests/service/ledger_check.h"

namespace {

using cabinet::CabinetFixture;
using cabinet::fileBytes;
using cabinet::kChunk;

// Offsets of the chunks the service received, sorted (the service does not
// record concurrent connections in the order they were made).
std::vector<uint64_t> chunkOffsets(const CabinetFixture& f) {
  std::vector<uint64_t> offsets;
  const JSON calls = f.calls("ipa/*/chunk");
  for (const JSON& call : calls) {
    const std::string query = call["query"];
    // Takes the number after the first '=' of the recorded query, so a query holding one parameter
    // such as x=131072 gives 131072.
    offsets.push_back(std::stoull(query.substr(query.find('=') + 1)));
  }
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

// Whether a state event shows the transfer at this stage; the key is absent
// while no transfer runs.
bool atStage(const std::string& channel, const JSON& data, const std::string& stage) {
  if (channel != "state" || !data.contains("ipaTransfer")) return false;
  const JSON& transfer = data["ipaTransfer"];
  // The is_object check also turns down a key that is present but null.
  return transfer.is_object() && transfer.value("stage", "") == stage;
}

bool isUploading(const std::string& channel, const JSON& data) {
  return atStage(channel, data, "uploading");
}

TEST(CloudUpload, SeveralChunksFollowTheServersOffsetBackAndForth) {
  CabinetFixture f;
  const std::string bytes = fileBytes(5 * kChunk + 100);
  // After the second chunk the server claims to hold only the first one.
  int uploaded = 0;
  f.onEvent = [&](const std::string& channel, const JSON& data) {
    // Uploading events come one per finished chunk (see the progress test), so the second event
    // falls after chunk two and the fault meets the third chunk, at offset 2 * kChunk.
    if (isUploading(channel, data) && ++uploaded == 2)
      f.service.armFault(
          {{"path", "ipa/*/chunk"}, {"status", 409}, {"body", JSON{{"received", kChunk}}.dump()}});
  };
  // The file of 5 * kChunk + 100 bytes is six chunks, at offsets 0 to 5 * kChunk, the last one 100
  // bytes long.
  const JSON package = f.saved(bytes);

  EXPECT_EQ(f.activity()["kind"], "success") << f.message();
  EXPECT_EQ(
      f.message(),
      "Готово — файл сохранён в вашем кабинете. Установить его на iPhone можно в разделе «Мои "
      "IPA-файлы».");
  // The third chunk met the 409; the client went back to the first chunk's
  // end, and the service (holding two) sent it forward again: the second
  // and third chunks went twice.
  EXPECT_EQ(chunkOffsets(f), (std::vector<uint64_t>{0, kChunk, kChunk, 2 * kChunk, 2 * kChunk,
                                                    3 * kChunk, 4 * kChunk, 5 * kChunk}));
  ASSERT_TRUE(package.is_object());
  EXPECT_EQ(package["size"], bytes.size());
  EXPECT_EQ(package["app_id"], "686449807");
  EXPECT_EQ(package["bundle_id"], "ph.telegra.Telegraph");
  EXPECT_EQ(f.model.stateValue("ipaTransfer"), JSON());
  EXPECT_FALSE(f.model.stateBool("isBusy"));
  const auto balances = f.eventsOn("balance");
  ASSERT_FALSE(balances.empty());
  // The cancel test ends at a balance of 500 after a refund, so a kept save takes 30: 500 - 30 =
  // 470.
  EXPECT_EQ(balances.back(), (JSON{{"balance", 470}}));
  const auto saves = f.ledgerOf("ipa_save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["state"], "kept");

  // The same file again: already in the cabinet, no second charge.
  f.model.saveIpaToCloud();
  EXPECT_EQ(f.message(), "Файл уже сохранён в вашем кабинете.");
  const auto savedEvents = f.eventsOn("ipaSaved");
  ASSERT_EQ(savedEvents.size(), 2u);
  EXPECT_EQ(savedEvents[1]["id"], package["id"]);
  EXPECT_EQ(f.ledgerOf("ipa_save").size(), 1u);
  EXPECT_EQ(f.service.balance(), 470);
  expectLedgerConsistent(f.service.ledger());
}

TEST(CloudUpload, ProgressGoesFromHashingThroughUploadingToFinishing) {
  CabinetFixture f;
  // Three full chunks give percents 33, 66 and 100: one, two and three thirds of 100 with the
  // fraction dropped.
  f.saved(fileBytes(3 * kChunk));
  std::vector<JSON> stages;
  for (const JSON& state : f.eventsOn("state")) {
    // Absent while no transfer runs.
    const JSON transfer = state.value("ipaTransfer", JSON());
    // State events also go out for changes that do not touch the transfer, so only changes of
    // ipaTransfer are kept; the list starts and ends with null because the key is absent before
    // and after the job.
    if (stages.empty() || stages.back() != transfer) stages.push_back(transfer);
  }
  const auto stage = [](const char* name, int percent) {
    return JSON{{"stage", name}, {"percent", percent}};
  };
  EXPECT_EQ(stages, (std::vector<JSON>{JSON(), stage("hashing", 0), stage("uploading", 33),
                                       stage("uploading", 66), stage("uploading", 100),
                                       stage("finishing", 100), JSON()}));
}

TEST(CloudUpload, CancelBeforeTheFirstChunkAndBetweenChunksRefundsThePurchase) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&, const JSON&)> when;
    size_t chunks;
  };
  const std::vector<Case> cases = {
      {"as the job starts",
       [](const std::string& channel, const JSON& data) {
         // Cancelling at hashing comes before any chunk goes out, so the service records no chunk
         // call, yet the purchase is still cancelled and refunded.
         return atStage(channel, data, "hashing");
       },
       0},
      {"after the first chunk", isUploading, 1},
  };
  for (const Case& c : cases) {
    CabinetFixture f;
    f.onEvent = [&](const std::string& channel, const JSON& data) {
      // The hook runs on the publishing thread, so the cancel lands while the job is running; in
      // the second case it fires after chunk one and again at later uploading events, but no
      // second chunk is recorded.
      if (c.when(channel, data)) f.model.cancelIpaTransfer();
    };
    f.saved(fileBytes(4 * kChunk));
    EXPECT_EQ(f.message(), "Сохранение отменено.") << c.name;
    EXPECT_EQ(f.activity()["kind"], "success") << c.name;
    EXPECT_EQ(chunkOffsets(f).size(), c.chunks) << c.name;
    EXPECT_EQ(f.calls("ipa/*/cancel").size(), 1u) << c.name;
    EXPECT_TRUE(f.eventsOn("ipaSaved").empty()) << c.name;
    const auto saves = f.ledgerOf("ipa_save");
    ASSERT_EQ(saves.size(), 1u) << c.name;
    EXPECT_EQ(saves[0]["state"], "refunded") << c.name;
    // The refund brings the balance back to the seeded 500.
    EXPECT_EQ(f.service.balance(), 500) << c.name;
    EXPECT_EQ(f.eventsOn("balance").back(), (JSON{{"balance", 500}})) << c.name;
    EXPECT_FALSE(f.model.stateBool("isBusy")) << c.name;
    EXPECT_EQ(f.model.stateValue("ipaTransfer"), JSON()) << c.name;
  }
}

TEST(CloudUpload, AServerThatNeverMovesForwardStopsTheUploadWhichResumesLater) {
  CabinetFixture f;
  const std::string bytes = fileBytes(4 * kChunk);
  f.service.armFault({{"path", "ipa/*/chunk"},
                      {"count", 100},
                      {"status", 409},
                      {"body", JSON{{"received", 0}}.dump()}});
  f.saved(bytes);
  EXPECT_EQ(f.activity()["kind"], "failure");
  EXPECT_EQ(f.message(), "Сервер не принял файл. Попробуйте позже.");
  // Three attempts at offset 0 while the server keeps answering received 0, after which the client
  // stops; the fault's count of 100 outlasts them.
  EXPECT_EQ(chunkOffsets(f), (std::vector<uint64_t>{0, 0, 0}));
  EXPECT_FALSE(f.model.stateBool("isBusy"));
  EXPECT_EQ(f.model.stateValue("ipaTransfer"), JSON());
  EXPECT_NE(
      f.model.stateString("downloadLog").find("Zezaduv58: ошибка сохранения — Сервер не принял"),
      std::string::npos);
  // The purchase stays: the next save continues without a second charge.
  f.service.clearFaults();
  // Without clearFaults the armed 409 would still be answering the chunk calls.
  f.model.saveIpaToCloud();
  EXPECT_EQ(f.activity()["kind"], "success") << f.message();
  const auto saves = f.ledgerOf("ipa_save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["state"], "kept");
}

TEST(CloudUpload, FailuresEndTheJobWithTheirMessage) {
  struct Case {
    const char* name;
    JSON fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"purchase unavailable",
       {{"path", "ipa/purchase"}, {"status", 503}, {"body", "<html></html>"}},
       "Сервер Zezaduv58 временно недоступен. Попробуйте через пару минут."},
      {"purchase refused",
       {{"path", "ipa/purchase"}, {"status", 200}, {"body", R"({"status": "denied"})"}},
       "Сервер не принял файл. Попробуйте позже."},
      {"upload id unfit for a path",
       {{"path", "ipa/purchase"},
        {"status", 200},
        {"body", R"({"status": "upload", "id": "../me", "received": 0})"}},
       "Сервер не принял файл. Попробуйте позже."},
      {"chunk cut off",
       {{"path", "ipa/*/chunk"}, {"status", 200}, {"body", "{"}, {"close_after", 0}},
       ""},
      {"completion not ready",
       {{"path", "ipa/*/complete"}, {"status", 200}, {"body", R"({"status": "checking"})"}},
       "Сервер не подтвердил сохранение файла."},
  };
  for (const Case& c : cases) {
    CabinetFixture f;
    f.service.armFault(c.fault);
    f.saved(fileBytes(2 * kChunk));
    EXPECT_EQ(f.activity()["kind"], "failure") << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(f.message(), c.message) << c.name;
    }
    EXPECT_FALSE(f.model.stateBool("isBusy")) << c.name;
    EXPECT_EQ(f.model.stateValue("ipaTransfer"), JSON()) << c.name;
    EXPECT_TRUE(f.eventsOn("ipaSaved").empty()) << c.name;
  }
}

TEST(CloudUpload, AFileChangedDuringTheUploadIsNotConfirmed) {
  CabinetFixture f;
  const std::string bytes = fileBytes(3 * kChunk);
  std::string path;
  bool changed = false;
  // The hook reads path by reference, and path is filled in at 362 before saveIpaToCloud starts,
  // so the rewrite hits the file being uploaded.
  f.onEvent = [&](const std::string& channel, const JSON& data) {
    if (!changed && isUploading(channel, data)) {
      changed = true;
      std::ofstream(path, std::ios::binary) << fileBytes(3 * kChunk, 1);
    }
  };
  path = f.download(bytes);
  f.model.saveIpaToCloud();
  // The service found the wrong digest and dropped the bytes (409, 0).
  EXPECT_EQ(f.message(), "Сервер не подтвердил сохранение файла.");
  // Neither kept nor refunded: the charge stays on the ledger after the failed completion.
  EXPECT_EQ(f.ledgerOf("ipa_save")[0]["state"], "charged");
  EXPECT_TRUE(f.service.api("GET", "ipa", nullptr, f.backend.token()).json()["packages"].empty());
}

TEST(CloudUpload, PreconditionsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(CabinetFixture&)> arrange;
    // An empty message means the call must also leave the activity message empty.
    std::string message;  // empty: a silent return
  };
  const std::vector<Case> cases = {
      {"nothing downloaded", [](CabinetFixture&) {}, "Сначала скачайте приложение."},
      {"file gone", [](CabinetFixture& f) { std::filesystem::remove(f.download("abc")); },
       "Сначала скачайте приложение."},
      {"signed out",
       [](CabinetFixture& f) {
         f.download("abc");
         f.backend.saveToken("");
       },
       "Войдите в Zezaduv58, чтобы сохранить файл."},
      {"busy",
       [](CabinetFixture& f) {
         f.download("abc");
         f.model.set({{"isBusy", true}});
       },
       ""},
      {"empty file", [](CabinetFixture& f) { f.download(""); }, "Файл приложения пуст."},
  };
  for (const Case& c : cases) {
    CabinetFixture f;
    c.arrange(f);
    f.model.saveIpaToCloud();
    EXPECT_EQ(f.message(), c.message) << c.name;
    EXPECT_EQ(f.model.stateValue("ipaTransfer"), JSON()) << c.name;
    // The pattern ipa* also matches the purchase call, so no request of any kind reached the
    // service.
    EXPECT_TRUE(f.calls("ipa*").empty()) << c.name;
  }
}

TEST(CloudUpload, IdentityFieldsFollowWhatIsKnown) {
  struct Case {
    JSON info;
    std::string identifier;
    JSON appId, bundleId;  // null: left out of the purchase
  };
  const std::vector<Case> cases = {
      {{{"bundleID", "a.b"}}, "123", "123", "a.b"},
      {JSON(), "com.x.y", JSON(), "com.x.y"},
      {{{"bundleID", "a.b"}}, "com.x.y", JSON(), "a.b"},
      {JSON(), "", JSON(), JSON()},
  };
  for (const Case& c : cases) {
    CabinetFixture f;
    f.download("some bytes");
    // Replaces the info and identifier that download() just wrote, keeping its file.
    f.model.set({{"downloadedIPAInfo", c.info}, {"downloadedIdentifier", c.identifier}});
    f.model.saveIpaToCloud();
    const JSON calls = f.calls("ipa/purchase");
    ASSERT_EQ(calls.size(), 1u) << c.identifier;
    const JSON body = calls[0]["body"];
    EXPECT_EQ(body.value("app_id", JSON()), c.appId) << c.identifier;
    EXPECT_EQ(body.value("bundle_id", JSON()), c.bundleId) << c.identifier;
    // 10 is the length of "some bytes".
    EXPECT_EQ(body["size"], 10);
  }
}

}  // namespace
