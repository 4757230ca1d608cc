/*
 * Exercises httpFetchToFile against a loopback server whose routes, set up per test, serve a
 * fixed-size pattern, echo the Authorization header, answer 404, drop a connection halfway or
 * stall after one block. The tests check that a fetch writes exactly the expected size with
 * progress summing to it and mode 0644, truncates an existing file, sends headers, and on each
 * failure gives a fixed reason and leaves no file behind. They also check cancellation during a
 * stall, an unwritable target, and which addresses are accepted before any directory is created.
 */
#include "backend/http_fetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/backend/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Deterministic content, so a received file can be compared byte for byte; byte i is 'a' + i % 23,
// so byte 25 is 'c'.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    s.Get("/file", [](const httplib::Request& req, httplib::Response& res) {
      // The size comes from the n query parameter, so each test picks its own length.
      res.set_content(pattern(std::stoul(req.get_param_value("n"))), "application/octet-stream");
    });
    s.Get("/auth", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Authorization"), "text/plain");
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    });
    // Announces 100000 bytes, sends half, then drops the connection.
    s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call writes 50000 of the announced 100000 bytes; the
                                 // next call sees offset 50000 and returns false, ending the
                                 // response short.
                                 if (offset >= 50000) return false;
                                 const std::string block = pattern(50000);
                                 return sink.write(block.data(), block.size());
                               });
    });
    // Sends one block, then stalls until the client goes away.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends 10 bytes; later calls wait until TearDown
                                 // sets stopping or the client is gone, then return false.
                                 if (offset == 0) return sink.write("0123456789", 10);
                                 while (!stopping && sink.is_writable())
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               });
    });
    srv.start();
  }
  // Set before the members are destroyed, so a stall handler still looping can finish and srv's
  // stop can join its thread.
  void TearDown() override { stopping = true; }

  std::string target(const std::string& name = "sub/dir/out.ipa") const {
    return (fs::path(dir.path()) / name).string();
  }

  TempDir dir;
  std::atomic<bool> stopping{false};
  // Declared last so it is destroyed first, while dir and the stopping flag its handlers read
  // still exist.
  LoopbackServer srv;
};

TEST_F(HttpFetchTest, ExactSizeSucceedsAndProgressSumsToIt) {
  uint64_t progress = 0;
  std::string error;
  const std::string path = target();
  // Expected size 300000 and a progress callback that adds each chunk; no cancel callback.
  ASSERT_TRUE(httpFetchToFile(
      srv.url("/file?n=300000"), {}, path, 300000, [&](uint64_t n) { progress += n; }, nullptr,
      error))
      << error;
  EXPECT_EQ(progress, 300000u);
  EXPECT_EQ(readFile(path), pattern(300000));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(HttpFetchTest, ExistingFileIsTruncatedAndHeadersAreSent) {
  const std::string path = target("out.bin");
  // The 5000 bytes already in the file must be gone afterwards; 8 is the length of "Token t1".
  std::ofstream(path) << std::string(5000, 'x');
  std::string error;
  ASSERT_TRUE(httpFetchToFile(srv.url("/auth"), {{"Authorization", "Token t1"}}, path, 8, nullptr,
                              nullptr, error))
      << error;
  EXPECT_EQ(readFile(path), "Token t1");
}

TEST_F(HttpFetchTest, FailuresGiveReasonAndLeaveNoFile) {
  struct Case {
    std::string name;
    std::string path;
    uint64_t expected;
    std::string reason;
  };
  // An expected size of 0 with 10 bytes served counts as larger than expected, not as unchecked.
  const std::vector<Case> cases = {
      {"one byte short", "/file?n=1000", 1001, "файл скачан не полностью"},
      {"one byte more", "/file?n=1001", 1000, "файл больше ожидаемого"},
      {"nothing expected", "/file?n=10", 0, "файл больше ожидаемого"},
      {"server error", "/gone", 12, "сервер вернул 404"},
      {"connection lost", "/drop", 100000, "загрузка прервалась"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = target();
    std::string error;
    EXPECT_FALSE(httpFetchToFile(srv.url(c.path), {}, path, c.expected, nullptr, nullptr, error));
    EXPECT_EQ(error, c.reason);
    // No file is left behind, whether the failure came from size, status or a broken connection.
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(HttpFetchTest, CancelStopsEvenWhileTheServerStalls) {
  const std::string path = target();
  std::atomic<uint64_t> received{0};
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  // Cancel turns true once any byte has arrived, which the stall's first 10 bytes ensure; the time
  // bound shows cancellation takes effect though the server sends nothing more.
  EXPECT_FALSE(httpFetchToFile(
      srv.url("/stall"), {}, path, 1000000, [&](uint64_t n) { received += n; },
      [&] { return received > 0; }, error));
  EXPECT_EQ(error, "отменено");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(HttpFetchTest, UnwritableDestinationIsReported) {
  const std::string path = target("taken");
  // A directory at the target path makes writing fail; the directory must survive the attempt.
  fs::create_directories(path);
  std::string error;
  EXPECT_FALSE(httpFetchToFile(srv.url("/file?n=10"), {}, path, 10, nullptr, nullptr, error));
  EXPECT_EQ(error, "не удалось записать файл");
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(HttpFetchAddress, OnlyHttpsAndLoopbackHttpAreAccepted) {
  struct Case {
    std::string url;
    bool refused;
  };
  // Refused: plain http to a non-loopback host, an uppercase scheme and ftp. The accepted
  // addresses use port 1 and still fail, but with another reason.
  const std::vector<Case> cases = {
      {"http://example.com/file", true},   {"http://10.0.0.1/file", true},
      {"HTTP://127.0.0.1/file", true},     {"ftp://127.0.0.1/file", true},
      {"http://127.0.0.1:1/file", false},  {"http://localhost:1/file", false},
      {"https://127.0.0.1:1/file", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string path = (fs::path(dir.path()) / "sub" / "f").string();
    std::string error;
    EXPECT_FALSE(httpFetchToFile(c.url, {}, path, 1, nullptr, nullptr, error));
    if (c.refused) {
      EXPECT_EQ(error, "небезопасный адрес");
      // A refused address leaves no trace: not even the sub directory is created.
      EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "sub"));
    } else {
      EXPECT_NE(error, "небезопасный адрес");
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

}  // namespace
