/*
 * Table tests for the carrier checks that take plain values: version comparison, whether an item
 * fits any SIM, the installed version of a bundle, and the saved file name.
 */
#include "carrier/profile_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareVersions, PartByPartWithMissingAndOddPartsAsMinusOne) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"50.0", "50.0", 0},    {"49.1", "50.0", -1}, {"50.0.1", "50.0", 1},
      {"50.0", "50.0.0", -1}, {"50.10", "50.9", 1}, {"50.0b", "50.0", -1},
      {"50.0b", "50.0a", 0},  {"", "", 0},          {"1", "", 1},
      {"007.1", "7.1", 0},    {"51.0.1", "51", 1},  {"99999999999999999999", "1", -1},
  };
  // Only the sign is compared, and every pair is also checked reversed, so the comparison must be
  // antisymmetric. For example, "50.0" against "50.0.0" treats the missing third part as -1
  // against 0, which is negative. "50.0b" against "50.0a" is -1 against -1, so the two are equal.
  // The 20-digit part counts as odd, so it comes out below "1".
  for (const auto& c : cases) {
    const int got = compareVersions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    const int back = compareVersions(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(SimFits, BundleOrNetworkOfAnySim) {
  const JSON twoSims = JSON::parse(R"([
      {"bundle": "com.apple.Beeline_ru", "mcc": "250", "mnc": "99", "slot": "kOne"},
      {"bundle": "com.apple.MTS_ru", "mcc": "250", "mnc": "01", "slot": "kTwo"}])");
  const JSON codesOnly = JSON::parse(R"([{"mcc": "250", "mnc": "20", "slot": "kOne"}])");
  const struct {
    const char* name;
    JSON sims;
    std::string bundle;
    JSON mccmnc;
    bool fits;
  } cases[] = {
      {"second SIM by network", twoSims, "com.apple.X", {"25001"}, true},
      {"first SIM by bundle", twoSims, "com.apple.Beeline_ru", JSON::array(), true},
      {"no SIM", twoSims, "com.apple.Tele2_ru", {"25020", "25012"}, false},
      {"codes from the fallback keys", codesOnly, "com.apple.Tele2_ru", {"25012", "25020"}, true},
      {"network split differently", codesOnly, "x", {"2502", "0"}, false},
      {"empty bundle never matches", JSON::parse(R"([{"bundle": ""}])"), "", JSON::array(), false},
      {"mccmnc not a list", codesOnly, "x", "25020", false},
  };
  // An item fits when a SIM carries its bundle or when mcc joined to mnc is in mccmnc. So "2502"
  // and "0" do not match 250 and 20. A non-list mccmnc never fits, and neither does an empty
  // bundle.
  for (const auto& c : cases) EXPECT_EQ(simFits(c.sims, c.bundle, c.mccmnc), c.fits) << c.name;
}

TEST(InstalledCarrierVersion, TheVersionOfTheSameBundle) {
  const JSON sims = JSON::parse(R"([{"bundle": "a", "version": "1.0"}, {"bundle": "b"}])");
  EXPECT_EQ(installedCarrierVersion(sims, "a"), "1.0");
  // A matching bundle without a version gives "", as an unknown or empty bundle does.
  EXPECT_EQ(installedCarrierVersion(sims, "b"), "");
  EXPECT_EQ(installedCarrierVersion(sims, "c"), "");
  EXPECT_EQ(installedCarrierVersion(sims, ""), "");
}

TEST(CarrierFileName, SafeNameUnderTheId) {
  const std::string id = "0123456789abcdef";
  const struct {
    std::string suggested;
    std::string saved;
  } cases[] = {
      {"../My Op.ipcc", id + "_My_Op.ipcc"},
      {"Beeline_ru.ipcc", id + "_Beeline_ru.ipcc"},
      {"", id + "_profile.ipcc"},
      {"._.", id + "_profile.ipcc"},
      {"/etc/passwd", id + "_etc_passwd"},
      // Each Cyrillic byte becomes "_", then the leading "_" and "." go.
      {"Билайн.ipcc", id + "_ipcc"},
      {std::string(200, 'a') + ".ipcc", id + "_" + std::string(115, 'a') + ".ipcc"},
  };
  // Unsafe characters become "_", and leading "_" and "." are stripped. A name that ends up empty
  // becomes "profile.ipcc". A long name is cut to 115 characters before its ".ipcc".
  for (const auto& c : cases) EXPECT_EQ(carrierFileName(id, c.suggested), c.saved) << c.suggested;
}

}  // namespace
