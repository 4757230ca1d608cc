/*
 * Tests two checks on app lists read from a phone. listedCopy reads a bundle's presence and
 * version from either listing tool's output, and gives null when the text is no list.
 * installUnproven compares the readings taken before and after an install with the expected
 * version, and returns an empty string only when that change proves the install.
 */
#include "devices/phone_copy.h"

#include <gtest/gtest.h>

namespace {

// The app name may contain spaces, as on the VK line, yet the version read is the line's last
// word, 8.12.
const char* const kGoIosList =
    "com.apple.mobilesafari Safari 17.0\n"
    "com.vk.vkclient VK Messenger 8.12\n"
    "com.apple.Maps Maps 17.0\n";
// ideviceinstaller 1.1's "-l": identifier, CFBundleVersion, display name.
const char* const kInstallerList =
    "CFBundleIdentifier, CFBundleVersion, CFBundleDisplayName\n"
    "com.apple.mobilesafari, \"8617\", \"Safari\"\n"
    "com.vk.vkclient, \"3120\", \"VK\"\n"
    "com.apple.Maps, \"2301\", \"Maps\"\n";

TEST(PhoneCopy, TheListTellsPresenceAndVersion) {
  EXPECT_EQ(listedCopy("com.vk.vkclient", kGoIosList),
            (JSON{{"present", true}, {"version", "8.12"}}));
  EXPECT_EQ(listedCopy("com.vk.vkclient", kInstallerList),
            (JSON{{"present", true}, {"version", "3120"}}));
  // A longer id that starts with the bundle's is another app.
  EXPECT_EQ(listedCopy("com.vk", kGoIosList), (JSON{{"present", false}, {"version", ""}}));
  // An id missing from a usable list reads as absent with an empty version, unlike the unusable
  // texts below, which read as null.
  EXPECT_EQ(listedCopy("ph.telegra.Telegraph", kGoIosList),
            (JSON{{"present", false}, {"version", ""}}));
  // Not a usable list: unknown.
  EXPECT_TRUE(listedCopy("com.vk.vkclient", "").is_null());
  EXPECT_TRUE(
      listedCopy("com.vk.vkclient", "level=error msg=\"failed getting app list\"").is_null());
}

TEST(PhoneCopy, OnlyAListThatShowsThisInstallProvesIt) {
  const JSON absent = {{"present", false}, {"version", ""}};
  auto at = [](const std::string& v) { return JSON{{"present", true}, {"version", v}}; };
  struct Case {
    std::string name;
    JSON before, after;
    bool proven;
  };
  // Only two rows are proven: the reading now must show exactly "2.0" and must differ from before.
  // An unchanged version, another or empty version, or a null reading on either side leaves the
  // install unproven.
  const std::vector<Case> cases = {
      {"absent before, present now", absent, at("2.0"), true},
      {"older before, this version now", at("1.0"), at("2.0"), true},
      {"same version before and now", at("2.0"), at("2.0"), false},
      {"older before, a third version now", at("1.0"), at("3.0"), false},
      {"present before, version unknown now", at("1.0"), at(""), false},
      {"absent now", absent, absent, false},
      {"list unread before", nullptr, at("2.0"), false},
      {"list unread now", absent, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installUnproven(c.before, c.after, "2.0").empty(), c.proven) << c.name;
}

}  // namespace
