/*
 * Tests the package cabinet: a paid purchase, chunked uploads that can resume, completion checked
 * against the declared sha256, cancel refunds, paid one-time downloads, downloads cut or stalled
 * by armed faults, and carrier file search. Cabinet pairs the fixture with one token and wraps the
 * endpoints in the order the service expects: purchase, then chunks at the server's received
 * offset, then complete. save() runs that whole sequence for one file. The amounts used are a
 * purchase price of 30 (500 to 470) and a download price of 10, and balances and the ledger are
 * checked after each flow.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ledger_check.h"
#include "testing/service/digest.h"
#include "testing/service/service_fixture.h"

using nlohmann::json;

namespace {

// Deterministic non-repeating bytes, so digests and content comparisons are reproducible. For
// example, i = 8 gives (1048 + 1) & 0xFF = 25.
std::string fileBytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

// Holds a reference to the fixture, so it must not outlive it.
struct Cabinet {
  zztest::ServiceFixture& s;
  std::string token;

  json purchase(const std::string& data, const std::string& sha = {}) {
    // A fresh operation id on every call, so a resumed or owned answer is matched on the file's
    // size and digest, not on the id. Passing sha lets a test declare a digest that does not match
    // the data.
    json body = {{"operation_id", refsvc::newUuid()},
                 {"size", data.size()},
                 {"sha256", sha.empty() ? refsvc::hexDigest("sha256", data) : sha},
                 {"name", "Telegram"},
                 {"version", "10.1"},
                 {"app_id", "686449807"}};
    auto r = s.api("POST", "ipa/purchase", body, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  zztest::HttpReply chunk(const std::string& id, size_t offset, const std::string& bytes) {
    // Goes through request() with explicit headers so the chunk is posted as raw octet-stream
    // bytes at the given offset.
    return s.request(
        "POST", "api/desktop/ipa/" + id + "/chunk?offset=" + std::to_string(offset), bytes,
        {{"Authorization", "Token " + token}, {"Content-Type", "application/octet-stream"}});
  }

  zztest::HttpReply complete(const std::string& id) {
    return s.api("POST", "ipa/" + id + "/complete", json::object(), token);
  }

  // Uploads a whole file and returns its package id.
  std::string save(const std::string& data) {
    std::string id = purchase(data)["id"].get<std::string>();
    EXPECT_EQ(chunk(id, 0, data).status, 200);
    EXPECT_EQ(complete(id).json()["status"], "ready");
    return id;
  }

  // timeoutMs lets the stall test give up long before the server's stall ends.
  zztest::HttpReply download(const std::string& id, const std::string& grant,
                             int timeoutMs = 30000) {
    return s.request("GET", "api/desktop/ipa/" + id + "/download?grant=" + grant, {},
                     {{"Authorization", "Token " + token}}, timeoutMs);
  }
};

TEST(ServiceCabinet, ResumableUploadWithConflictInTheMiddle) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  const std::string data = fileBytes(300000);
  json started = c.purchase(data);
  ASSERT_EQ(started["status"], "upload");
  EXPECT_EQ(started["received"], 0);
  EXPECT_GT(started["chunk_size"].get<int64_t>(), 0);
  // The purchase charges at once: 500 − 30 = 470.
  EXPECT_EQ(started["balance"], 470);
  std::string id = started["id"].get<std::string>();

  EXPECT_EQ(c.chunk(id, 0, data.substr(0, 100000)).json()["received"], 100000);
  // A chunk at the wrong offset is refused with what the server holds.
  auto conflict = c.chunk(id, 200000, data.substr(200000, 100000));
  // A 409 carries the server's received count, so a client can resume from 100000.
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.json()["received"], 100000);
  // A resend of a range the server already holds is refused too, not silently accepted.
  auto behind = c.chunk(id, 0, data.substr(0, 100000));
  EXPECT_EQ(behind.status, 409);
  EXPECT_EQ(behind.json()["received"], 100000);
  // Completing early is refused the same way.
  auto early = c.complete(id);
  EXPECT_EQ(early.status, 409);
  EXPECT_EQ(early.json()["received"], 100000);

  // A new purchase of the same file resumes without a second charge.
  json resumed = c.purchase(data);
  EXPECT_EQ(resumed["status"], "upload");
  EXPECT_EQ(resumed["id"], id);
  EXPECT_EQ(resumed["received"], 100000);
  // Resuming keeps the id and the received count and does not charge again.
  EXPECT_EQ(resumed["balance"], 470);

  // Sends everything from 100000 to the end, bringing the total to 300000.
  EXPECT_EQ(c.chunk(id, 100000, data.substr(100000)).json()["received"], 300000);
  json done = c.complete(id).json();
  EXPECT_EQ(done["status"], "ready");
  EXPECT_EQ(done["package"]["sha256"], refsvc::hexDigest("sha256", data));
  EXPECT_EQ(done["package"]["size"], 300000);
  // The file name is built from the name and version given at purchase.
  EXPECT_EQ(done["package"]["file_name"], "Telegram_10.1.ipa");
  EXPECT_EQ(c.complete(id).json()["status"], "ready");  // repeatable

  // Buying a finished file again answers owned with the existing package and no charge, so the
  // balance stays 470.
  json owned = c.purchase(data);
  EXPECT_EQ(owned["status"], "owned");
  EXPECT_EQ(owned["package"]["id"], id);
  json list = s.api("GET", "ipa", nullptr, c.token).json()["packages"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(s.balance(), 470);
  expectLedgerConsistent(s.ledger());
}

TEST(ServiceCabinet, UploadRefusals) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  const std::string data = fileBytes(1000);
  std::string id = c.purchase(data)["id"].get<std::string>();
  struct Case {
    std::string query, bytes;
    int status;
  };
  // The last case sends 1001 bytes against a declared size of 1000.
  const std::vector<Case> cases = {
      {"", "abc", 400},                     // no offset
      {"?offset=x", "abc", 400},            // not a number
      {"?offset=0", "", 400},               // empty chunk
      {"?offset=0", fileBytes(1001), 400},  // beyond the declared size
  };
  for (const auto& k : cases) {
    auto r = s.request("POST", "api/desktop/ipa/" + id + "/chunk" + k.query, k.bytes,
                       {{"Authorization", "Token " + c.token}});
    EXPECT_EQ(r.status, k.status) << k.query;
    EXPECT_TRUE(r.json()["detail"].is_string());
  }
  // Purchase bodies with size 0, a short uppercase digest, or a size given as a string are refused
  // with 400.
  for (const json& bad :
       {json{{"size", 0}, {"sha256", std::string(64, 'a')}}, json{{"size", 10}, {"sha256", "ABC"}},
        json{{"size", "10"}, {"sha256", std::string(64, 'a')}}})
    EXPECT_EQ(s.api("POST", "ipa/purchase", bad, c.token).status, 400) << bad.dump();
  // Another account cannot complete this upload and sees 404.
  EXPECT_EQ(s.api("POST", "ipa/" + id + "/complete", json::object(), s.tokenFor("x@y.z")).status,
            404);
  std::string poor = s.tokenFor("empty@zezaduv58.local");
  // This body has a valid size and digest but no operation id or name, and the expected answer is
  // 402 from the empty account.
  EXPECT_EQ(
      Cabinet({s, poor})
          .s.api("POST", "ipa/purchase", {{"size", 10}, {"sha256", std::string(64, 'a')}}, poor)
          .status,
      402);
}

// The bytes do not match the declared digest, so complete answers 409, received falls back to 0
// and no package is listed.
TEST(ServiceCabinet, WrongDigestDropsTheBytes) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  const std::string data = fileBytes(5000);
  std::string id = c.purchase(data, refsvc::hexDigest("sha256", "something else"))["id"];
  c.chunk(id, 0, data);
  auto r = c.complete(id);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["received"], 0);
  EXPECT_TRUE(s.api("GET", "ipa", nullptr, c.token).json()["packages"].empty());
}

// Cancelling refunds the 30 once, taking 470 to 500; the repeat only reports already_settled.
// After cancel, chunks are refused. Cancelling a saved package is refused, leaving 470 after its
// purchase.
TEST(ServiceCabinet, CancelRefundsOnceAndNotAfterCompletion) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  std::string id = c.purchase(fileBytes(2000))["id"];
  c.chunk(id, 0, fileBytes(1000));
  json first = s.api("POST", "ipa/" + id + "/cancel", json::object(), c.token).json();
  EXPECT_EQ(first["balance"], 500);
  EXPECT_EQ(first["already_settled"], false);
  json second = s.api("POST", "ipa/" + id + "/cancel", json::object(), c.token).json();
  EXPECT_EQ(second["balance"], 500);
  EXPECT_EQ(second["already_settled"], true);
  EXPECT_EQ(c.chunk(id, 1000, fileBytes(10)).status, 400);

  std::string saved = c.save(fileBytes(3000));
  auto late = s.api("POST", "ipa/" + saved + "/cancel", json::object(), c.token);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(s.balance(), 470);
  expectLedgerConsistent(s.ledger());
}

// Starting a download charges 10 (470 to 460) and returns a grant. The grant works once, then
// answers 403, and an unknown grant gets 404. Cancelling the grant refunds once, back to 470.
TEST(ServiceCabinet, PaidOneTimeDownloadAndRefundOnce) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  const std::string data = fileBytes(200000);
  std::string id = c.save(data);
  json grant = s.api("POST", "ipa/" + id + "/download/start", json::object(), c.token).json();
  EXPECT_EQ(grant["size"], 200000);
  EXPECT_EQ(grant["sha256"], refsvc::hexDigest("sha256", data));
  EXPECT_EQ(grant["price"], 10);
  EXPECT_EQ(grant["balance"], 460);

  auto file = c.download(id, grant["grant"]);
  EXPECT_EQ(file.status, 200);
  EXPECT_TRUE(file.complete);
  EXPECT_EQ(file.body, data);
  EXPECT_EQ(c.download(id, grant["grant"]).status, 403);  // one-time
  EXPECT_EQ(c.download(id, "0000").status, 404);

  json cancel = {{"grant", grant["grant"]}};
  json refunded = s.api("POST", "ipa/" + id + "/download/cancel", cancel, c.token).json();
  EXPECT_EQ(refunded["balance"], 470);
  EXPECT_EQ(refunded["already_settled"], false);
  EXPECT_EQ(
      s.api("POST", "ipa/" + id + "/download/cancel", cancel, c.token).json()["already_settled"],
      true);
  EXPECT_EQ(s.balance(), 470);
  EXPECT_EQ(s.api("POST", "ipa/nope/download/start", json::object(), c.token).status, 404);
  expectLedgerConsistent(s.ledger());
}

TEST(ServiceCabinet, DownloadCutOrStalledByFault) {
  zztest::ServiceFixture s;
  Cabinet c{s, s.tokenFor()};
  const std::string data = fileBytes(300000);
  std::string id = c.save(data);
  // Each download needs a new grant, because a used one is refused.
  auto grantFor = [&] {
    return s.api("POST", "ipa/" + id + "/download/start", json::object(), c.token)
        .json()["grant"]
        .get<std::string>();
  };

  // The * in the path stands for any package id. The answer is cut after 70000 bytes, so the body
  // is exactly that prefix.
  s.armFault({{"path", "ipa/*/download"}, {"close_after", 70000}});
  auto cut = c.download(id, grantFor());
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.body, data.substr(0, 70000));

  // The server stalls 30 seconds after 1000 bytes, and the client's 1500 ms timeout ends the
  // request with only those bytes.
  s.armFault({{"path", "ipa/*/download"}, {"stall_seconds", 30}, {"stall_after", 1000}});
  auto begin = std::chrono::steady_clock::now();
  auto stalled = c.download(id, grantFor(), 1500);
  // Finishing well under 10 seconds shows the client timeout, not the stall, ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_FALSE(stalled.complete);
  EXPECT_EQ(stalled.body, data.substr(0, 1000));

  // A short 0.3 s stall before the first byte still lets the whole file arrive.
  s.armFault({{"path", "ipa/*/download"}, {"stall_seconds", 0.3}, {"stall_after", 0}});
  auto slow = c.download(id, grantFor());
  EXPECT_TRUE(slow.complete);
  EXPECT_EQ(slow.body, data);
  // Stopping the service (fixture destructor) ends the stalled stream at once.
}

// Each carrier item has a 16-character lowercase hex id and a file starting with "PK". The digest
// algorithm is picked by hex length: 40 is sha1, 64 is sha256, anything else sha384. All three
// lengths must occur.
TEST(ServiceCarrier, SearchAndFilesMatchTheirDigests) {
  zztest::ServiceFixture s;
  std::string token = s.tokenFor();
  json all = s.api("GET", "carrier/search?q=", nullptr, token).json()["items"];
  ASSERT_GE(all.size(), 3u);
  std::set<size_t> lengths;
  for (const auto& item : all) {
    std::string id = item["id"];
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto file = s.request("GET", "api/desktop/carrier/file/" + id, {},
                          {{"Authorization", "Token " + token}});
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body.substr(0, 2), "PK");
    std::string digest = item["digest"];
    lengths.insert(digest.size());
    const char* algorithm = digest.size() == 40   ? "sha1"
                            : digest.size() == 64 ? "sha256"
                                                  : "sha384";
    EXPECT_EQ(refsvc::hexDigest(algorithm, file.body), digest) << item.dump();
  }
  EXPECT_EQ(lengths, (std::set<size_t>{40, 64, 96}));

  struct Case {
    std::string query;
    size_t count;
  };
  // Matches are expected by name, by numeric code and by a percent-encoded UTF-8 query, with none
  // for an unmatched word.
  for (const Case& k :
       std::vector<Case>{{"beeline", 1}, {"25001", 1}, {"%D0%9C%D0%A2%D0%A1", 1}, {"nothing", 0}})
    EXPECT_EQ(s.api("GET", "carrier/search?q=" + k.query, nullptr, token).json()["items"].size(),
              k.count)
        << k.query;
  // A well-formed id that names no file answers 404.
  EXPECT_EQ(s.request("GET", "api/desktop/carrier/file/ffffffffffffffff", {},
                      {{"Authorization", "Token " + token}})
                .status,
            404);
}

}  // namespace
