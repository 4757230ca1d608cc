/*
 * Tests the text classifiers that sort a download tool's output into crashes, transient network
 * faults, unreachable-server faults, broken archives, missing licenses and unavailable apps, plus
 * the string helpers they rest on. Each detector is a plain function from text to bool, so one
 * table drives them all and each row names its own case. The helper test pins the matching rules:
 * `has` is case-sensitive and `reFind` is case-insensitive. An invalid pattern in `reFind` gives
 * false rather than an exception. The last test checks that a search over a very long single line
 * still returns.
 */
#include "errors/tool_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One table row; `detector` is a plain function pointer, so every detector under test must take a
// `std::string_view` and return bool.
struct DetectorCase {
  const char* name;
  bool (*detector)(std::string_view);
  std::string text;
  bool expected;
};

TEST(ToolOutput, DetectorsOnRealLookingOutput) {
  // Rows come in matching and near-miss pairs. A bare x509 line without "certificate" is not an
  // unreachable fault, and "licensed" alone is no license hint. Only the "no longer available"
  // customer message counts as unavailable, and a failed purchase with any other reason does not.
  const std::vector<DetectorCase> cases = {
      {"crash panic", isToolCrash, "panic: runtime error: invalid memory address\n", true},
      {"crash fatal", isToolCrash, "fatal error: concurrent map writes", true},
      {"crash goroutine", isToolCrash, "goroutine 1 [running]:\nmain.main()", true},
      {"crash is case-sensitive", isToolCrash, "PANIC: something", false},
      {"no crash", isToolCrash, "error: failed to download", false},
      {"transient reset", isTransientDownloadError,
       "read tcp 10.0.0.2:5123->17.253.1.1:443: read: Connection Reset By Peer", true},
      {"transient eof", isTransientDownloadError, "download failed: unexpected EOF", true},
      {"transient dns", isTransientDownloadError,
       "dial tcp: lookup p25-buy.itunes.apple.com: no such host", true},
      {"not transient", isTransientDownloadError, "license is required", false},
      {"unreachable bag", isAppleUnreachableError, "failed to get bag: request failed", true},
      {"unreachable x509 needs certificate", isAppleUnreachableError, "x509: unknown authority",
       false},
      {"unreachable x509 certificate", isAppleUnreachableError,
       "x509: certificate signed by unknown authority", true},
      {"unreachable refused", isAppleUnreachableError,
       "dial tcp 17.0.0.1:443: connect: connection refused", true},
      {"unreachable non-plist", isAppleUnreachableError, "Apple sent a non-plist body", true},
      {"reachable", isAppleUnreachableError, "invalid credentials", false},
      {"zip", isInvalidZipError, "failed to open zip reader: zip: not a valid zip file", true},
      {"zip replicate", isInvalidZipError, "Failed to replicate ZIP archive", true},
      {"not zip", isInvalidZipError, "zip_open failed", false},
      {"license", isLicenseRequiredError, "{\"error\":\"license is required\"}", true},
      {"license purchase", isLicenseRequiredError, "You must purchase this app first.", true},
      {"no license hint", isLicenseRequiredError, "licensed under MIT", false},
      {"unavailable item", isAppUnavailableError, "error: item is temporarily unavailable", true},
      {"unavailable purchase", isAppUnavailableError,
       "failed to purchase item: the item is unavailable in your region", true},
      {"unavailable customer message only", isAppUnavailableError,
       "failed: {\"CustomerMessage\":\"This app is no longer available.\"}", true},
      {"customer message other", isAppUnavailableError,
       "failed: {\"CustomerMessage\":\"Your account is disabled.\"}", false},
      {"nothing unavailable", isAppUnavailableError, "error: something else", false},
      // ipatool v2.3.1's plain texts (pkg/appstore appstore_download.go,
      // appstore_purchase.go).
      {"license paid app", isLicenseRequiredError,
       "{\"level\":\"error\",\"error\":\"purchasing paid apps is not supported\"}", true},
      {"unavailable received error", isAppUnavailableError,
       "{\"level\":\"error\",\"error\":\"received error: This item is no longer "
       "available.\",\"success\":false}",
       true},
      {"unavailable at purchase", isAppUnavailableError,
       "{\"level\":\"error\",\"error\":\"failed to purchase item with param 'STDQ': This app "
       "is not available in your country.\",\"success\":false}",
       true},
      {"purchase refused otherwise", isAppUnavailableError,
       "{\"level\":\"error\",\"error\":\"failed to purchase item with param 'STDQ': something "
       "went wrong\",\"success\":false}",
       false},
  };
  // The case name is streamed on failure, because all rows share one assertion and would otherwise
  // be indistinguishable.
  for (const DetectorCase& c : cases) EXPECT_EQ(c.detector(c.text), c.expected) << c.name;
}

TEST(ToolOutput, TextPrimitives) {
  // Only ASCII letters are lowered; the Cyrillic bytes pass through unchanged.
  EXPECT_EQ(lowerAscii("ABC Привет"), "abc Привет");
  // An empty needle is found in any text.
  EXPECT_TRUE(has("abc", ""));
  EXPECT_FALSE(has("abc", "B"));
  // `reFind` ignores case, unlike `has` above.
  EXPECT_TRUE(reFind("Session EXPIRED", "session expired"));
  // An unbalanced pattern makes `reFind` return false instead of throwing.
  EXPECT_FALSE(reFind("anything", "(unclosed"));
}

TEST(ToolOutput, SearchSurvivesHugeSingleLine) {
  // A repetition over one very long line must not exhaust the stack.
  std::string text = "mkdir " + std::string(300000, 'x') + " access is denied";
  // The literal sits at the very end of about 300000 bytes, so the search has to walk the whole
  // line.
  EXPECT_TRUE(reFind(text, "x access is denied"));
  // `.*` with no possible match forces a scan over every start position and every length.
  EXPECT_FALSE(reFind(text, "mkdir .*nothing here"));
}

}  // namespace
