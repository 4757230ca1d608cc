/*
 * Tests Store, which keeps a session token and a JSON metadata object as two files in a folder it
 * creates. Reads are lenient: a missing or unparsable file reads as an empty token or an empty
 * object. Writes must set owner-only permissions on the session file and must throw AppError on
 * failure while keeping what was there. They must also leave no temporary file behind and not be
 * disturbed by whatever sits at the old temporary name. deviceId writes a random id into the
 * metadata the first time it is asked, keeps the other keys, and must give concurrent first
 * callers one shared id.
 */
#include "backend/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "errors/app_error.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Writes files directly, not through Store, so a test can plant exact contents.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Store, CreatesItsFolderAndFixesThePaths) {
  TempDir tmp;
  // A nested path checks that the constructor also creates missing parent folders.
  const std::string dir = tmp.path() + "/a/vuzur";
  Store store(dir);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(store.sessionPath(), dir + "/backend-session");
  EXPECT_EQ(store.metaPath(), dir + "/meta.json");
}

TEST(Store, TokenIsTrimmedAndMissingMeansNone) {
  TempDir tmp;
  Store store(tmp.path());
  EXPECT_EQ(store.token(), "");
  // Whitespace of every kind is trimmed at both ends, inner spaces are kept, and whitespace-only
  // content means no token.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc123\n", "abc123"},
      {" \t\r\nabc 123\r\n\t ", "abc 123"},
      {"\n\n", ""},
  };
  for (const auto& [content, token] : cases) {
    writeFile(store.sessionPath(), content);
    EXPECT_EQ(store.token(), token) << content;
  }
  store.clearToken();
  EXPECT_FALSE(fs::exists(store.sessionPath()));
  // Clearing when the file is already gone must not throw.
  store.clearToken();  // missing file is fine
}

TEST(Store, SessionFileIsOwnerOnly) {
  TempDir tmp;
  Store store(tmp.path());
  writeFile(store.sessionPath(), "old");
  ::chmod(store.sessionPath().c_str(), 0644);
  store.setToken("secret-token");
  EXPECT_EQ(readFile(store.sessionPath()), "secret-token");
  struct stat st {};
  ASSERT_EQ(::stat(store.sessionPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Store(tmp.path()).token(), "secret-token");
}

TEST(Store, UnreadableMetaIsAnEmptyObject) {
  TempDir tmp;
  Store store(tmp.path());
  // Only a JSON object counts: empty, broken, array, string and null content all read as an empty
  // object.
  for (const std::string content : {"", "{broken", "[1,2]", "\"text\"", "null"}) {
    writeFile(store.metaPath(), content);
    EXPECT_EQ(store.meta(), JSON::object()) << content;
  }
}

TEST(Store, SetMetaWritesIndentedJson) {
  TempDir tmp;
  Store store(tmp.path());
  store.setMeta({{"b", 1}, {"a", "я"}});
  // Keys come out sorted and indented by two spaces, with no trailing newline, and non-ASCII text
  // is written as it stands rather than escaped.
  EXPECT_EQ(readFile(store.metaPath()), "{\n  \"a\": \"я\",\n  \"b\": 1\n}");
  EXPECT_EQ(store.meta(), (JSON{{"a", "я"}, {"b", 1}}));
}

TEST(Store, DeviceIdIsCreatedOnceAndKeepsOtherKeys) {
  TempDir tmp;
  std::string first;
  {
    Store store(tmp.path());
    writeFile(store.metaPath(), R"({"catalog_bundles": {"x": 1}})");
    first = store.deviceId();
    // A lowercase random UUID: the third group starts with 4, and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(store.deviceId(), first);
    EXPECT_EQ(store.meta()["catalog_bundles"], (JSON{{"x", 1}}));
  }
  // A new process reads the same id from the file.
  EXPECT_EQ(Store(tmp.path()).deviceId(), first);
}

TEST(Store, UnusableDeviceIdIsReplaced) {
  TempDir tmp;
  Store store(tmp.path());
  // A missing, empty or non-string device_id is replaced by a new 36-character id, which is
  // written back into the metadata.
  for (const std::string content : {"{}", R"({"device_id": ""})", R"({"device_id": 42})"}) {
    writeFile(store.metaPath(), content);
    const std::string id = store.deviceId();
    EXPECT_EQ(id.size(), 36u) << content;
    EXPECT_EQ(store.meta()["device_id"], id);
  }
}

TEST(Store, FailedWriteThrowsAndKeepsWhatWasThere) {
  TempDir tmp;
  Store store(tmp.path());
  // A folder in the file's place cannot be replaced.
  fs::create_directories(store.metaPath() + "/inside");
  try {
    store.setMeta({{"a", 1}});
    FAIL() << "no error";
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "Не удалось записать файл.");
    EXPECT_EQ(e.kind, "error");
  }
  EXPECT_TRUE(fs::is_directory(store.metaPath() + "/inside"));
  // The failed write must remove its temporary file, and the loop also catches one under any other
  // name ending in .tmp.
  EXPECT_FALSE(fs::exists(store.metaPath() + ".tmp"));
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "temporary file left: " << entry.path();
}

// Two detached requests at once (say two sign-in polls on a fresh install)
// both ask for the device id; the server must see one installation.
TEST(Store, ConcurrentFirstCallsMakeOneDeviceId) {
  // Repeated for ten rounds because a race may not show up in a single run.
  for (int round = 0; round < 10; ++round) {
    TempDir tmp;
    Store store(tmp.path());
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i)
      threads.emplace_back([&, i] { ids[i] = store.deviceId(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << "round " << round;
    EXPECT_EQ(store.deviceId(), ids[0]);
  }
}

// Writers on several threads never fail each other's write.
TEST(Store, ConcurrentWritesAllSucceed) {
  TempDir tmp;
  Store store(tmp.path());
  std::vector<std::thread> threads;
  int failures = 0;
  std::mutex counted;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        try {
          // Odd threads write the token and even threads the meta, so both files are written at
          // the same time.
          if (t % 2)
            store.setToken("token-" + std::to_string(i));
          else
            store.setMeta({{"writer", t}, {"i", i}});
        } catch (const AppError&) {
          std::lock_guard lock(counted);
          ++failures;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(store.meta().contains("writer"));
  EXPECT_EQ(store.token().rfind("token-", 0), 0u);
}

// A leftover or planted "<name>.tmp" (here a folder, or a link pointing
// elsewhere) neither blocks the write nor is written through.
TEST(Store, WritesIgnoreWhatLiesAtTheOldTemporaryName) {
  TempDir tmp;
  Store store(tmp.path());
  // A folder at the meta path's .tmp name must not block the write.
  fs::create_directories(store.metaPath() + ".tmp");
  store.setMeta({{"a", 1}});
  EXPECT_EQ(store.meta(), JSON({{"a", 1}}));

  const std::string elsewhere = tmp.path() + "/elsewhere";
  writeFile(elsewhere, "untouched");
  // A symlink at the session's .tmp name must not be followed. Its target keeps its content, and
  // the session ends up a regular file.
  fs::create_symlink(elsewhere, store.sessionPath() + ".tmp");
  store.setToken("abc");
  EXPECT_EQ(store.token(), "abc");
  EXPECT_EQ(readFile(elsewhere), "untouched");
  EXPECT_FALSE(fs::is_symlink(store.sessionPath()));
}

}  // namespace
