/*
 * Tests the layers under the account calls: apiRoot reading an optional server.url, the static
 * handleResponse turning an HTTP reply into a result or an AppError, errorMessage and utf8Prefix,
 * the headers and token checks on requests, and the one-line log of each failed call.
 * handleResponse gets hand-built HttpResponse values; the rest goes through FakeApi or loopback
 * addresses.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "backend/api_root.h"
#include "backend/backend.h"
#include "backend/error_message.h"
#include "errors/app_error.h"
#include "tests/backend/fake_api.h"

namespace {

// The fixed text every unauthorized error carries, whatever the server said.
const char* const kExpired = "Сессия Zezaduv58 истекла. Войдите снова.";

TEST(ApiRoot, ServerUrlFileOverridesTheDefault) {
  struct Case {
    const char* content;  // null: no file
    std::string root;
  };
  // The file's text is trimmed of spaces, tabs and line ends; an empty result keeps the default,
  // and a missing trailing slash is added.
  const std::vector<Case> cases = {
      {nullptr, kDefaultApiRoot},
      {"", kDefaultApiRoot},
      {" \n\t", kDefaultApiRoot},
      {"https://api.example.test/api/desktop \n", "https://api.example.test/api/desktop/"},
      {"  http://127.0.0.1:8000/x/\r\n", "http://127.0.0.1:8000/x/"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.content) std::ofstream(dir.path() + "/server.url") << c.content;
    EXPECT_EQ(apiRoot(dir.path()), c.root) << (c.content ? c.content : "(none)");
  }
  // The default root is joined at compile time from the ZZ_SITE_HOST macro.
  EXPECT_EQ(std::string(kDefaultApiRoot), "https://" ZZ_SITE_HOST "/api/desktop/");
}

TEST(ApiRoot, IsReadOnEveryCall) {
  TempDir dir;
  Store store(dir.path() + "/data");
  Backend backend(store, dir.path());
  EXPECT_EQ(backend.apiUrl("me"), std::string(kDefaultApiRoot) + "me");
  std::ofstream(dir.path() + "/server.url") << "https://other.test/api";
  // The file is written after the Backend was built yet still takes effect, and the query part of
  // the path is kept.
  EXPECT_EQ(backend.apiUrl("catalog/?a=1"), "https://other.test/api/catalog/?a=1");
}

// One row of the handleResponse table; allowConflict is the flag passed in for a 409.
struct ResponseCase {
  std::string name;
  int status;
  std::string body;
  bool allowConflict;
  std::string kind;      // empty: a result, not an error
  std::string expected;  // the error text, or the result's JSON text
};

TEST(HandleResponse, StatusRulesInOrder) {
  const std::string ru = R"({"detail": "Недостаточно средств"})";
  const std::string en = R"({"detail": "Insufficient funds"})";
  const std::string code400 =
      "Сервер Zezaduv58 не смог выполнить запрос (код 400). Попробуйте ещё раз.";
  const std::string down = "Сервер Zezaduv58 временно недоступен. Попробуйте через пару минут.";
  // Nested far deeper than any reply: copying or printing it would overflow
  // the stack, so it counts as a body that is not JSON.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 2xx returns the JSON body, or null. 401 and 429 always give fixed texts. A 409 is a result
  // only when allowed and the body has received; a 410 only when the body is an object. 426 shows
  // a Russian detail trimmed, otherwise a fixed update text. Elsewhere a Russian detail is shown,
  // an English one gives the generic text with the code, field errors are joined, and a 5xx
  // without a usable detail reads as the server being down.
  const std::vector<ResponseCase> cases = {
      {"ok object", 200, R"({"b":1})", false, "", R"({"b":1})"},
      {"ok empty", 204, "", false, "", "null"},
      {"ok not json", 201, "<html>", false, "", "null"},
      {"401 ignores russian detail", 401, ru, false, "unauthorized", kExpired},
      {"409 received allowed", 409, R"({"received": 5})", true, "", R"({"received":5})"},
      {"409 without received", 409, R"({"x": 5})", true, "error",
       "Сервер Zezaduv58 не смог выполнить запрос (код 409). Попробуйте ещё раз."},
      {"409 not allowed", 409, R"({"received": 5})", false, "error",
       "Сервер Zezaduv58 не смог выполнить запрос (код 409). Попробуйте ещё раз."},
      {"410 object", 410, R"({"status":"expired"})", false, "", R"({"status":"expired"})"},
      {"410 empty", 410, "", false, "error",
       "Сервер Zezaduv58 не смог выполнить запрос (код 410). Попробуйте ещё раз."},
      {"426 english", 426, en, false, "update",
       "Обновите приложение Zezaduv58 до последней версии, чтобы продолжить."},
      {"426 russian", 426, R"({"detail": " Обновитесь "})", false, "update", "Обновитесь"},
      {"429", 429, ru, false, "error",
       "Слишком много запросов подряд. Подождите пару минут и попробуйте снова."},
      {"400 russian", 400, ru, false, "error", "Недостаточно средств"},
      {"400 english", 400, en, false, "error", code400},
      {"400 per field", 400, R"({"b": ["второе", 7], "a": "первое", "c": 1})", false, "error",
       "первое второе"},
      {"503 html", 503, "<html><body>Bad gateway</body></html>", false, "error", down},
      {"500 russian", 500, ru, false, "error", "Недостаточно средств"},
      {"200 nested too deep", 200, deep, false, "", "null"},
      {"500 nested too deep", 500, "{\"detail\":" + deep + "}", false, "error", down},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    r.status = c.status;
    r.body = c.body;
    if (c.kind.empty()) {
      // Results are compared as compact dumps, so key order and spacing count.
      EXPECT_EQ(Backend::handleResponse(r, c.allowConflict).dump(), c.expected);
      continue;
    }
    try {
      Backend::handleResponse(r, c.allowConflict);
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_EQ(e.what(), c.expected);
      EXPECT_EQ(e.kind, c.kind);
    }
  }
}

TEST(HandleResponse, TransportFailureIsNetwork) {
  HttpResponse r;
  r.failed = true;
  // A transport failure is a network error even when a conflict is allowed, and the transport's
  // own text is not shown.
  r.error = "Couldn't connect to server";
  try {
    Backend::handleResponse(r, true);
    FAIL() << "no error";
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "Нет связи с сервером Zezaduv58. Проверьте подключение к интернету.");
    EXPECT_EQ(e.kind, "network");
  }
}

TEST(ErrorMessage, ReadsBothErrorForms) {
  EXPECT_EQ(errorMessage(JSON::parse(R"({"detail": "x", "a": "y"})")), "x");
  EXPECT_EQ(errorMessage(JSON::parse(R"({"detail": 5, "a": "y"})")), "y");
  // A text detail wins. Otherwise every text value is taken key by key in sorted order, arrays
  // included and non-text skipped: a gives 0, then z gives 1 and 2, joined as "0 1 2". A
  // non-object or null gives an empty string.
  EXPECT_EQ(errorMessage(JSON::parse(R"({"z": ["1", "2"], "a": [null, "0"]})")), "0 1 2");
  EXPECT_EQ(errorMessage(JSON::parse(R"(["a"])")), "");
  EXPECT_EQ(errorMessage(JSON()), "");
}

TEST(Utf8Prefix, CutsAtCharacterBoundaries) {
  std::string cyr;
  for (int i = 0; i < 1000; ++i) cyr += "ж";
  // Each letter is two bytes, so 900 bytes hold 450 whole letters; at 901 the last letter would be
  // split, so the cut drops back to 900.
  EXPECT_EQ(utf8Prefix(cyr, 900).size(), 900u);
  EXPECT_EQ(utf8Prefix(cyr, 901).size(), 900u);
  EXPECT_EQ(utf8Prefix(std::string(901, 'a'), 900), std::string(900, 'a'));
  EXPECT_EQ(utf8Prefix("abc", 900), "abc");
  // A string of only continuation bytes has no character start to cut at, so the prefix is empty.
  EXPECT_EQ(utf8Prefix("\x80\x80\x80", 2), "");
}

class BackendTest : public ::testing::Test {
 protected:
  FakeApi api;
  TempDir data;
  Store store{data.path()};
  Backend backend{store, api.config()};
};

TEST_F(BackendTest, RequestSendsHeadersBodyAndToken) {
  api.reply("POST", "promo/redeem/", 200, R"({"balance": 10})");
  backend.saveToken("tok-1");
  EXPECT_EQ(backend.redeemPromo("ПРОМО"), (JSON{{"balance", 10}}));
  const FakeApi::Call call = api.lastCall();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.path, "/api/promo/redeem/");
  EXPECT_EQ(call.body, R"({"code":"ПРОМО"})");
  auto header = [&](const char* name) {
    auto it = call.headers.find(name);
    return it == call.headers.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("X-Platform"), "mac");
  EXPECT_EQ(header("X-Icon-Fmt"), "url");
  EXPECT_EQ(header("Content-Type"), "application/json");
  // A POST carries all five headers, with the token as "Token " plus its value.
  EXPECT_EQ(header("Authorization"), "Token tok-1");

  api.reply("GET", "catalog/", 200, R"({"apps": []})");
  backend.catalog();
  const FakeApi::Call get = api.lastCall();
  // A GET sends no Content-Type, and the public catalog sends no token even when one is saved.
  EXPECT_EQ(get.headers.count("Content-Type"), 0u);
  EXPECT_EQ(get.headers.count("Authorization"), 0u);  // the catalog is public
}

TEST_F(BackendTest, AuthCallsWithoutTokenSendNothing) {
  // authHeaders itself also refuses, so each call fails before anything is sent.
  const std::vector<std::function<void()>> calls = {
      [&] { backend.me(); },
      [&] { backend.topUp(1, ""); },
      [&] { backend.redeemPromo("x"); },
      [&] { backend.orderStatus("abc"); },
      [&] { backend.authHeaders(); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_STREQ(e.what(), kExpired);
      EXPECT_EQ(e.kind, "unauthorized");
    }
  }
  EXPECT_TRUE(api.calls().empty());
}

// Support reads the operation log: each failed call leaves one line there,
// without the token, the code sent or the body received.
TEST_F(BackendTest, EachFailedCallLeavesOneSupportLine) {
  std::vector<std::string> lines;
  backend.logFailedCall = [&](const std::string& line) { lines.push_back(line); };
  backend.saveToken("tok-secret-7f3a");
  api.reply("GET", "me", 503, "<html>Bad gateway for anna@example.ru</html>");
  api.reply("POST", "promo/redeem/", 400, R"({"detail": "Этот промокод уже использован"})");
  api.reply("GET", "catalog/", 200, R"({"apps": []})");
  EXPECT_THROW(backend.me(), AppError);
  EXPECT_THROW(backend.redeemPromo("SPRING-2026"), AppError);
  backend.catalog();
  EXPECT_THROW(backend.orderStatus("ord-17"), AppError);  // 404 from the fake
  // The successful catalog call logs nothing, so three failed calls leave three lines.
  ASSERT_EQ(lines.size(), 3u);
  // A line gives method, path, status and the message shown to the user, never the server's body.
  EXPECT_EQ(lines[0],
            "Zezaduv58: запрос к серверу GET me не выполнен (код 503); показано: Сервер "
            "Zezaduv58 временно недоступен. Попробуйте через пару минут.");
  EXPECT_EQ(lines[1],
            "Zezaduv58: запрос к серверу POST promo/redeem/ не выполнен (код 400); показано: "
            "Этот промокод уже использован");
  EXPECT_EQ(lines[2].rfind(
                "Zezaduv58: запрос к серверу GET order/ord-17/status/ не выполнен (код 404)", 0),
            0u)
      << lines[2];
  for (const std::string& line : lines) {
    for (const char* secret : {"tok-secret", "anna@", "SPRING", "Bad gateway"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }

  TempDir unreachable;  // a root on a loopback port where nothing listens
  std::ofstream(unreachable.path() + "/server.url") << "http://127.0.0.1:9/api/\n";
  Backend offline(store, unreachable.path());
  // Sharing the hook sends the offline backend's line to the same list.
  offline.logFailedCall = backend.logFailedCall;
  EXPECT_THROW(offline.catalog(), AppError);
  ASSERT_EQ(lines.size(), 4u);
  // With no reply, the line says so and carries the network message in place of a status.
  EXPECT_EQ(lines[3].rfind("Zezaduv58: запрос к серверу GET catalog/ не выполнен (нет ответа: ", 0),
            0u)
      << lines[3];
  EXPECT_NE(lines[3].find("Нет связи с сервером Zezaduv58"), std::string::npos) << lines[3];
}

TEST_F(BackendTest, TokenIsReadFromTheStoreAtStart) {
  // The saved token has a trailing line end, which is dropped before it goes into the header.
  store.setToken("saved\n");
  Backend restarted(store, api.config());
  EXPECT_TRUE(restarted.hasToken());
  const HttpHeaders headers = restarted.authHeaders();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>("Authorization", "Token saved")));
  EXPECT_EQ(headers[1].first, "X-Platform");
}

}  // namespace
