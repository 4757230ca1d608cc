/*
 * Tests the custom-scheme file handler against a temporary page folder: which URIs it serves, with
 * which content type and headers, and which it refuses with an empty 404. SetUp builds the folder
 * and the traps beside it before pointing the handler at it. The free functions for content type
 * and request path are tested separately.
 */
#include "app/bundle_scheme_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class BundleSchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX and creates the folder; base_ holds the page folder and the
    // files that must stay out of reach.
    char tmpl[] = "/tmp/zz-bundle-XXXXXX";
    base_ = mkdtemp(tmpl);
    root_ = base_ + "/renderer";
    write("index.html", "<!doctype html><p>home</p>");
    write("assets/app.css", "body{}");
    write("assets/logo.PNG", "\x89PNG");
    write("assets/data.bin", "raw");
    write("assets/notes.txt", "hello");
    write("assets/a..b.js", "x");
    write("noext", "n");
    // A file just outside the page folder that ".." could reach.
    std::ofstream(base_ + "/secret.txt") << "secret";
    // A sibling folder whose name starts like the root.
    fs::create_directories(base_ + "/renderer-other");
    std::ofstream(base_ + "/renderer-other/x.txt") << "other";
    handler_.setRoot(root_);
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& rel, const std::string& content) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  std::string base_;
  std::string root_;
  BundleSchemeHandler handler_;
};

TEST_F(BundleSchemeHandlerTest, ServesFilesWithTypeAndExactlyThreeHeaders) {
  struct Case {
    const char* uri;
    const char* body;
    const char* type;
  };
  // Host, query and fragment are ignored, an empty path serves index.html, a percent escape is
  // decoded, and doubled slashes and "." segments are tolerated.
  const Case cases[] = {
      {"zezaduv58://app/index.html", "<!doctype html><p>home</p>", "text/html; charset=utf-8"},
      {"zezaduv58://app/", "<!doctype html><p>home</p>", "text/html; charset=utf-8"},
      {"zezaduv58://app", "<!doctype html><p>home</p>", "text/html; charset=utf-8"},
      {"zezaduv58://other-host/index.html", "<!doctype html><p>home</p>",
       "text/html; charset=utf-8"},
      {"zezaduv58://app/index.html?x=1&y=../z", "<!doctype html><p>home</p>",
       "text/html; charset=utf-8"},
      {"zezaduv58://app/index.html#/route/..", "<!doctype html><p>home</p>",
       "text/html; charset=utf-8"},
      {"zezaduv58://app/?q#f", "<!doctype html><p>home</p>", "text/html; charset=utf-8"},
      {"zezaduv58://app/assets/app.css", "body{}", "text/css; charset=utf-8"},
      {"zezaduv58://app/assets/logo.PNG", "\x89PNG", "image/png"},
      {"zezaduv58://app/assets/data.bin", "raw", "application/octet-stream"},
      {"zezaduv58://app/noext", "n", "application/octet-stream"},
      {"zezaduv58://app/assets/notes%2Etxt", "hello", "text/plain; charset=utf-8"},
      {"zezaduv58://app//assets/./app.css", "body{}", "text/css; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    BundleReply r = handler_.answer(c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    // Exactly three headers, in this order: type, no-store, and the body length in bytes.
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", c.type}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
    EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{
                                "Content-Length", std::to_string(std::string(c.body).size())}));
  }
}

TEST_F(BundleSchemeHandlerTest, RefusesEscapesDotsFoldersAndMissingFilesWithAnEmpty404) {
  // Anything with "..", even encoded or staying inside the folder, any folder, any missing file
  // and an encoded NUL all get the same reply.
  const char* uris[] = {
      "zezaduv58://app/../secret.txt",
      "zezaduv58://app/assets/../../secret.txt",
      "zezaduv58://app/%2e%2e/secret.txt",
      "zezaduv58://app/..%2Fsecret.txt",
      "zezaduv58://app/../renderer-other/x.txt",
      // ".." inside a file name, although the file exists.
      "zezaduv58://app/assets/a..b.js",
      // ".." that would stay inside the folder is still refused.
      "zezaduv58://app/assets/../index.html",
      "zezaduv58://app/assets",
      "zezaduv58://app/assets/",
      "zezaduv58://app/missing.js",
      "zezaduv58://app/index.html%00.png",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    BundleReply r = handler_.answer(uri);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("Content-Length"), "0");
  }
}

TEST_F(BundleSchemeHandlerTest, RootWithTrailingSlashOrDotsStillServesItsOwnFolderOnly) {
  // The root itself may carry "." segments and a trailing slash and must still bound requests to
  // that one folder.
  handler_.setRoot(base_ + "/./renderer/");
  EXPECT_EQ(handler_.answer("zezaduv58://app/assets/app.css").status, 200);
  EXPECT_EQ(handler_.answer("zezaduv58://app/../renderer-other/x.txt").status, 404);
}

TEST(BundleContentType, TableByLowerCasedExtension) {
  // The extension is lower-cased before lookup; unknown ones, compound ones like ".tar.gz", a dot
  // only in a folder name, a name that is only an extension and a bare trailing dot all give
  // octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css; charset=utf-8"},
      {"a.GIF", "image/gif"},
      {"a.HtMl", "text/html; charset=utf-8"},
      {"a.ico", "image/x-icon"},
      {"a.jpeg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.mp4", "video/mp4"},
      {"a.otf", "font/otf"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.ttf", "font/ttf"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.webm", "video/webm"},
      {"a.webp", "image/webp"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.mjs", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
      {"/x.css/noext", "application/octet-stream"},
      {"/dir/.css", "application/octet-stream"},
      {"a.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(bundleContentType(path), type) << path;
}

TEST(BundleRequestPath, HostQueryAndFragmentPlayNoPart) {
  // The host, query and fragment are dropped and percent escapes are decoded; an invalid escape
  // like "%zz" is kept as written, and "app" with no slash yields an empty path.
  const std::pair<const char*, const char*> cases[] = {
      {"zezaduv58://app/index.html", "/index.html"},
      {"zezaduv58://app", ""},
      {"zezaduv58://app?x", ""},
      {"zezaduv58://app/a%20b.js?x=%2F#y", "/a b.js"},
      {"zezaduv58:///x.js", "/x.js"},
      {"zezaduv58://app/%zz", "/%zz"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(bundleRequestPath(uri), path) << uri;
}

}  // namespace
