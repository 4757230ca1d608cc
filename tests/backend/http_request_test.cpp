/*
 * Exercises httpRequest against a loopback server: the User-Agent and extra headers it sends, a
 * binary POST body, a POST without body, HEAD, an error status returned as an ordinary answer, a
 * timeout, the response size limit and a refused connection. failed marks a transport failure,
 * with status 0 and curl's text for the error code, while any HTTP status the server gives, 404
 * included, leaves failed false.
 */
#include "backend/http_request.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/backend/loopback_server.h"

namespace {

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(
          "agent=" + req.get_header_value("User-Agent") + " x=" + req.get_header_value("X-Test"),
          "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("{\"detail\":\"нет\"}", "application/json");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      res.set_content("late", "text/plain");
    });
    s.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
      const size_t size = std::stoul(req.get_param_value("n"));
      // Serves exactly n bytes of 'z' in blocks of at most 64 KiB, so large sizes need no full
      // body in memory.
      res.set_content_provider(size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 (void)offset;
                                 const std::string block(std::min<size_t>(length, 65536), 'z');
                                 return sink.write(block.data(), block.size());
                               });
    });
    srv.start();
  }

  LoopbackServer srv;
};

TEST_F(HttpRequestTest, GetSendsUserAgentAndHeaders) {
  HttpResponse r = httpRequest(srv.url("/echo"), "GET", {{"X-Test", "v 1"}}, std::nullopt, 0);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "agent=Zezaduv58 x=v 1");
  EXPECT_EQ(r.error, "");
}

TEST_F(HttpRequestTest, PostSendsBodyWithExactLength) {
  // The length is given explicitly, so the NUL and 0xff bytes stay in the body instead of ending
  // the string.
  const std::string body("a\0b\xff", 4);
  // The echo reply must be the method, a colon and the four body bytes.
  HttpResponse r = httpRequest(srv.url("/echo"), "POST", {}, body, 5000);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST:" + body);
}

TEST_F(HttpRequestTest, PostWithoutBodyStatesAnEmptyLength) {
  // No body at all still gives a 200 and an empty echoed body.
  HttpResponse r = httpRequest(srv.url("/echo"), "POST", {}, std::nullopt, 5000);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "POST:");
}

TEST_F(HttpRequestTest, HeadGivesStatusWithoutBody) {
  HttpResponse r = httpRequest(srv.url("/echo"), "HEAD", {}, std::nullopt, 5000);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST_F(HttpRequestTest, ErrorStatusIsAnAnswerNotAFailure) {
  HttpResponse r = httpRequest(srv.url("/missing"), "GET", {}, std::nullopt, 5000);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "{\"detail\":\"нет\"}");
}

TEST_F(HttpRequestTest, TimeOutIsAFailureWithCurlText) {
  // A 200 ms limit against a route that waits 700 ms before answering.
  HttpResponse r = httpRequest(srv.url("/slow"), "GET", {}, std::nullopt, 200);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST_F(HttpRequestTest, BodyIsBoundedAt32MiB) {
  struct Case {
    size_t size;
    bool failed;
  };
  // Exactly kMaxResponseBody bytes pass whole; one byte more fails as a write error with status 0.
  for (const Case c : {Case{kMaxResponseBody, false}, Case{kMaxResponseBody + 1, true}}) {
    SCOPED_TRACE(c.size);
    HttpResponse r =
        httpRequest(srv.url("/sized?n=" + std::to_string(c.size)), "GET", {}, std::nullopt, 30000);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.status, c.failed ? 0 : 200);
    if (c.failed)
      EXPECT_EQ(r.error, curl_easy_strerror(CURLE_WRITE_ERROR));
    else
      EXPECT_EQ(r.body.size(), c.size);
  }
}

TEST(HttpRequest, RefusedConnectionIsAFailure) {
  int port = 0;
  {
    LoopbackServer closed;
    closed.start();
    port = closed.port();
  }
  HttpResponse r =
      httpRequest("http://127.0.0.1:" + std::to_string(port) + "/", "GET", {}, std::nullopt, 5000);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

}  // namespace
