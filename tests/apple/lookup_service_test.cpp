/*
 * Tests the App Store lookup helpers. lookupEndpoint prefers a non-empty environment value over
 * the build setting. lookupQuery turns an input into an id or bundleId query. lookupExpectedSize
 * reads a size from the reference service, whose answers can be replaced with faults, timeouts or
 * a port with nothing listening. Any answer that isn't a positive integer size gives no size
 * rather than an error.
 */
#include "apple/lookup_service.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(LookupService, EndpointIsTheBuildSettingUnlessTheEnvironmentNamesAnother) {
  {
    // An empty value counts as unset.
    ScopedEnv none("ZEZADUV58_LOOKUP_URL", "");
    EXPECT_EQ(lookupEndpoint(), ZZ_TEST_LOOKUP_URL);
  }
  ScopedEnv local("ZEZADUV58_LOOKUP_URL", "http://127.0.0.1:9/lookup");
  EXPECT_EQ(lookupEndpoint(), "http://127.0.0.1:9/lookup");
}

TEST(LookupService, QueryNamesAnAppStoreIdOrAPercentEncodedBundleId) {
  // A string of digits only is taken as an App Store ID.
  EXPECT_EQ(lookupQuery("686449807"), "id=686449807");
  EXPECT_EQ(lookupQuery("ph.telegra.Telegraph"), "bundleId=ph.telegra.Telegraph");
  EXPECT_EQ(lookupQuery("com.example app"), "bundleId=com.example%20app");
  // The characters -, _ and ~ stay as they are, while &, = and / are escaped. ё is encoded as its
  // two UTF-8 bytes.
  EXPECT_EQ(lookupQuery("a-b_c~d&e=f/ё"), "bundleId=a-b_c~d%26e%3Df%2F%D1%91");
  // A single letter among the digits makes the whole string a bundle ID.
  EXPECT_EQ(lookupQuery("12a"), "bundleId=12a");
}

// The reference service answers the lookup path from its seed; faults
// shape broken answers.
struct LookupFixture {
  zztest::ServiceFixture service;
  // Members are built in declaration order, so the service exists before its base URL is read
  // here.
  ScopedEnv url{"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"};
};

TEST(LookupService, SizeFromTheSeedByIdOrBundleId) {
  LookupFixture f;
  EXPECT_EQ(lookupExpectedSize("686449807"), 24000512u);
  EXPECT_EQ(lookupExpectedSize("net.whatsapp.WhatsApp"), 24000512u);
  // Unknown IDs and bundle IDs give no size.
  EXPECT_EQ(lookupExpectedSize("123"), std::nullopt);
  EXPECT_EQ(lookupExpectedSize("com.unknown.app"), std::nullopt);

  // Calls are recorded as each ends, not always in the order sent.
  std::set<std::string> queries;
  for (const auto& call : f.service.calls("/lookup")) queries.insert(call["query"]);
  EXPECT_EQ(queries, (std::set<std::string>{"id=686449807", "bundleId=net.whatsapp.WhatsApp",
                                            "id=123", "bundleId=com.unknown.app"}));

  // Several ids at once, as the catalog asks.
  const auto many = f.service.request("GET", "lookup?id=310633997,686449807,42&country=ru").json();
  EXPECT_EQ(many["resultCount"], 2);
  EXPECT_EQ(many["results"][0]["trackId"], 310633997);
  EXPECT_EQ(many["results"][1]["bundleId"], "ph.telegra.Telegraph");
  EXPECT_EQ(many["results"][1]["fileSizeBytes"], "24000512");
}

TEST(LookupService, BrokenAnswersMeanAnUnknownSize) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<uint64_t> size;
  };
  // The size comes from the first result's fileSizeBytes. Only a positive integer, as a digit
  // string or a number, is accepted. "0", "-5", "1.5", a value past 64 bits, 1e30, a boolean, a
  // 503 reply and non-JSON all give no size.
  const std::vector<Case> cases = {
      {"digit string", 200, R"({"results":[{"fileSizeBytes":"1048576"}]})", 1048576},
      {"number", 200, R"({"results":[{"fileSizeBytes":5000}]})", 5000},
      {"html", 200, "<html><body>Service Unavailable</body></html>", std::nullopt},
      {"garbage", 200, "\x01\x02{{{", std::nullopt},
      {"server error", 503, R"({"results":[{"fileSizeBytes":"100"}]})", std::nullopt},
      {"no results", 200, R"({"resultCount":0,"results":[]})", std::nullopt},
      {"results not an array", 200, R"({"results":{"fileSizeBytes":"100"}})", std::nullopt},
      {"first not an object", 200, R"({"results":["100"]})", std::nullopt},
      {"no size", 200, R"({"results":[{"trackId":1}]})", std::nullopt},
      {"zero", 200, R"({"results":[{"fileSizeBytes":"0"}]})", std::nullopt},
      {"negative number", 200, R"({"results":[{"fileSizeBytes":-5}]})", std::nullopt},
      {"negative string", 200, R"({"results":[{"fileSizeBytes":"-5"}]})", std::nullopt},
      {"fraction text", 200, R"({"results":[{"fileSizeBytes":"1.5"}]})", std::nullopt},
      {"huge string", 200, R"({"results":[{"fileSizeBytes":"99999999999999999999999"}]})",
       std::nullopt},
      {"huge number", 200, R"({"results":[{"fileSizeBytes":1e30}]})", std::nullopt},
      {"boolean", 200, R"({"results":[{"fileSizeBytes":true}]})", std::nullopt},
  };
  LookupFixture f;
  for (const Case& c : cases) {
    // Every fault claims text/html, yet the first two cases still yield a size, so the content
    // type isn't what decides.
    f.service.armFault({{"path", "/lookup"},
                        {"status", c.status},
                        {"body", c.body},
                        {"content_type", "text/html"}});
    EXPECT_EQ(lookupExpectedSize("686449807"), c.size) << c.name;
  }
}

TEST(LookupService, UnreachableOrSlowServiceMeansAnUnknownSize) {
  LookupFixture f;
  // The answer stalls for five seconds, far longer than the 500 passed as the second argument of
  // the call below.
  f.service.armFault({{"path", "/lookup"}, {"stall_seconds", 5}, {"stall_after", 0}});
  EXPECT_EQ(lookupExpectedSize("686449807", 500), std::nullopt);
  // Nothing listens on the discard port.
  ScopedEnv nowhere("ZEZADUV58_LOOKUP_URL", "http://127.0.0.1:9/lookup");
  // A refused connection also gives no size.
  EXPECT_EQ(lookupExpectedSize("686449807", 2000), std::nullopt);
}

}  // namespace
