/*
 * Checks how the device layer reads carrier bundles and SIM codes from phones and how it installs
 * carrier profiles, using SimDevices' simulated tools and phones. Each test case builds a fresh
 * fixture, sets tool versions, faults or missing tools on it, calls carrierInfo() or
 * installCarrier(), and then checks the JSON result together with the argument lists the simulated
 * tools recorded. parseCarrierBundles() is also tested directly on text dumps.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "devices/carrier_bundles.h"
#include "tests/devices/sim_devices.h"
#include "tests/devices/zip_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

using Args = std::vector<std::string>;

// The parser renames CFBundleIdentifier, CFBundleVersion, MCC, MNC and Slot to bundle, version,
// mcc, mnc and slot and ignores other keys. It keeps only entries that have a bundle and tolerates
// extra spaces, tabs and CR LF line ends. Output that has no key lines yields an empty array.
TEST(ParseCarrierBundles, EntriesFromIdeviceinfoText) {
  const struct {
    const char* name;
    std::string text;
    JSON sims;
  } cases[] = {
      {"one SIM",
       "0:\n"
       " CFBundleIdentifier: com.apple.MTS_ru\n"
       " CFBundleVersion: 47.0\n"
       " GID1: \n"
       " IntegratedCircuitCardIdentity: 89701010000000000000\n"
       " InternationalMobileSubscriberIdentity: 250010000000000\n"
       " MCC: 250\n"
       " MNC: 01\n"
       " SIMGID1: \n"
       " Slot: kOne\n",
       JSON::parse(R"([{"bundle": "com.apple.MTS_ru", "version": "47.0", "mcc": "250",
                        "mnc": "01", "slot": "kOne"}])")},
      {"two SIMs",
       "0:\n CFBundleIdentifier: com.apple.Beeline_ru\n CFBundleVersion: 50.0\n MCC: 250\n"
       " MNC: 99\n Slot: kOne\n1:\n CFBundleIdentifier: com.apple.Tele2_ru\n"
       " CFBundleVersion: 46.0.1\n MCC: 250\n MNC: 20\n Slot: kTwo\n",
       JSON::parse(R"([
          {"bundle": "com.apple.Beeline_ru", "version": "50.0", "mcc": "250", "mnc": "99",
           "slot": "kOne"},
          {"bundle": "com.apple.Tele2_ru", "version": "46.0.1", "mcc": "250", "mnc": "20",
           "slot": "kTwo"}])")},
      {"odd spacing, CR LF and a value with a colon",
       "  0:  \r\n\tCFBundleIdentifier :com.apple.MegaFon_ru\r\n   CFBundleVersion:   51.0.1\r\n"
       "Note: a: b\r\n\r\n 1:\r\n",
       JSON::parse(R"([{"bundle": "com.apple.MegaFon_ru", "version": "51.0.1"}])")},
      {"entry without a bundle is left out",
       "0:\n MCC: 250\n MNC: 01\n1:\n CFBundleIdentifier: com.apple.X\n",
       JSON::parse(R"([{"bundle": "com.apple.X"}])")},
      {"libimobiledevice 1.4: the first member on the index line",
       "0: CFBundleIdentifier: com.apple.Beeline_ru\n CFBundleVersion: 50.0\n MCC: 250\n"
       " MNC: 99\n Slot: kOne\n1: CFBundleIdentifier: com.apple.Tele2_ru\n"
       " CFBundleVersion: 46.0.1\n MCC: 250\n MNC: 20\n Slot: kTwo\n",
       JSON::parse(R"([
          {"bundle": "com.apple.Beeline_ru", "version": "50.0", "mcc": "250", "mnc": "99",
           "slot": "kOne"},
          {"bundle": "com.apple.Tele2_ru", "version": "46.0.1", "mcc": "250", "mnc": "20",
           "slot": "kTwo"}])")},
      {"libimobiledevice 1.4: an indented member array does not start an entry",
       "0: CFBundleIdentifier: com.apple.MTS_ru\n CFBundleVersion: 47.0\n"
       " Codes[2]:\n  0: 250\n  1: 251\n MCC: 250\n",
       JSON::parse(R"([{"bundle": "com.apple.MTS_ru", "version": "47.0", "mcc": "250"}])")},
      {"nothing", "", JSON::array()},
      {"an error line", "ERROR: Could not connect to lockdownd", JSON::array()},
      {"no entry line before the keys", " CFBundleIdentifier: com.apple.Y\n",
       JSON::parse(R"([{"bundle": "com.apple.Y"}])")},
  };
  // The case name is added to the message of any failing case, so one loop can cover every case.
  for (const auto& c : cases) EXPECT_EQ(parseCarrierBundles(c.text), c.sims) << c.name;
}

// Builds one bundle record with the raw key names that the simulated phone reports.
JSON sim(const std::string& bundle, const std::string& version, const std::string& mcc,
         const std::string& mnc, const std::string& slot) {
  return {{"CFBundleIdentifier", bundle},
          {"CFBundleVersion", version},
          {"MCC", mcc},
          {"MNC", mnc},
          {"Slot", slot}};
}

// Debian 12's libimobiledevice 1.3.0 and 1.4.0 print the bundle list
// differently; both read the same.
TEST(CarrierInfo, ReadsModelVersionAndSimsFromThePhone) {
  // The same device has to produce the same result whichever dump format the tool version prints.
  for (const char* version : {"1.3.0", "1.4.0"}) {
    SCOPED_TRACE(version);
    SimDevices f;
    f.sim.version("libimobiledevice", version);
    f.sim.addDevice({.udid = kPhoneA,
                     .productType = "iPhone15,3",
                     .productVersion = "17.5.1",
                     .carrierBundles = {sim("com.apple.Beeline_ru", "50.0", "250", "99", "kOne"),
                                        sim("com.apple.MTS_ru", "47.0", "250", "01", "kTwo")}});
    const JSON info = f.devices.carrierInfo(kPhoneA);
    EXPECT_EQ(info, JSON::parse(R"({"ok": true, "product_type": "iPhone15,3",
      "product_version": "17.5.1", "sims": [
        {"bundle": "com.apple.Beeline_ru", "version": "50.0", "mcc": "250", "mnc": "99",
         "slot": "kOne"},
        {"bundle": "com.apple.MTS_ru", "version": "47.0", "mcc": "250", "mnc": "01",
         "slot": "kTwo"}]})"));
    const auto calls = f.argsOf("ideviceinfo");
    // Asserting the count first keeps the indexing of calls[2] in range. The model comes from the
    // first query and the bundles from the third; the second query's arguments are not checked.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (Args{"-u", kPhoneA, "-k", "ProductType"}));
    EXPECT_EQ(calls[2], (Args{"-u", kPhoneA, "-k", "CarrierBundleInfoArray"}));
  }
}

// When the phone reports no bundles, a single SIM in slot kOne is built from the subscriber codes.
// This happens only when both codes are present and all digits, so "25O" with the letter O gives
// none, and the result stays ok in every case.
TEST(CarrierInfo, FallsBackToTheSubscriberCodes) {
  const struct {
    const char* name;
    std::string mcc;
    std::string mnc;
    JSON sims;
  } cases[] = {
      {"both codes", "250", "01", JSON::parse(R"([{"mcc": "250", "mnc": "01", "slot": "kOne"}])")},
      {"no network code", "250", "", JSON::array()},
      {"letters", "25O", "01", JSON::array()},
  };
  for (const auto& c : cases) {
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA, .mcc = c.mcc, .mnc = c.mnc});
    const JSON info = f.devices.carrierInfo(kPhoneA);
    EXPECT_EQ(info["sims"], c.sims) << c.name;
    EXPECT_EQ(info["ok"], true) << c.name;
  }
}

// Three failure modes, each on its own fixture: the info tool is absent, the phone reports an
// empty version, or no phone with that UDID is attached.
TEST(CarrierInfo, MissingToolSilentToolAndNoPhone) {
  {
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA});
    f.sim.removeTool("ideviceinfo");
    const JSON info = f.devices.carrierInfo(kPhoneA);
    // Only the absent tool gives an error code; the other two cases are told apart by their ok
    // flag and their fields alone.
    EXPECT_EQ(info["error"], "no-tools");
    EXPECT_EQ(info["ok"], false);
  }
  {
    // A phone that answers nothing: no version, so not "ok", and no SIM.
    SimDevices f;
    f.sim.addDevice({.udid = kPhoneA, .productVersion = ""});
    const JSON info = f.devices.carrierInfo(kPhoneA);
    EXPECT_EQ(info["ok"], false);
    EXPECT_EQ(info["sims"], JSON::array());
    EXPECT_FALSE(info.contains("error"));
  }
  {
    // No device is added here, so the queried UDID matches nothing.
    SimDevices f;
    const JSON info = f.devices.carrierInfo(kPhoneA);
    EXPECT_EQ(info["ok"], false);
    EXPECT_EQ(info["product_version"], "");
  }
}

// A carrier profile archive as Apple ships it, for the simulated phone.
std::string writeProfile(const std::filesystem::path& path, const std::string& bundle,
                         const std::string& version) {
  // The bundle identifier and version are spliced into the Info.plist of a one-entry zip, which is
  // what the simulated phone reads once the profile is installed.
  writeZip(path, {{"Payload/Carrier.bundle/Info.plist",
                   "<plist><dict><key>CFBundleIdentifier</key><string>" + bundle +
                       "</string><key>CFBundleVersion</key><string>" + version +
                       "</string></dict></plist>"}});
  return path.string();
}

// Runs every case against both installer versions, so that each fault case also goes through the
// retry with the second syntax.
TEST(InstallCarrier, TransfersACopyAndJudgesTheOutput) {
  const struct {
    const char* name;
    const char* fault;  // of ideviceinstaller
    bool removeTool;
    JSON expectOk;
    std::string error;
  } cases[] = {
      {"installed", nullptr, false, true, ""},
      {"failed transfer", "exit0-failed-transfer", false, false, "install-failed"},
      {"phone unplugged mid-install, exit 0", "unplug", false, false, "install-failed"},
      {"tool fails", "fail", false, false, "install-failed"},
      {"tool missing", nullptr, true, false, "no-tools"},
  };
  // Debian 12's ideviceinstaller takes "-i FILE"; 1.2.0 refuses it and
  // takes "install FILE".
  for (const char* version : {"1.1.1", "1.2.0"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", ideviceinstaller " + version);
      SimDevices f;
      // Pointing TMPDIR at the fixture folder makes the private copy land where the test can
      // inspect it.
      ScopedEnv tmp("TMPDIR", f.tmp.path().string());
      f.sim.addDevice({.udid = kPhoneA, .mcc = "250", .mnc = "01"});
      f.sim.version("ideviceinstaller", version);
      if (c.fault) f.sim.fault("ideviceinstaller", c.fault);
      if (c.removeTool) f.sim.removeTool("ideviceinstaller");
      // The source name holds Cyrillic letters and a space; the tool should only ever be given the
      // plain copy name checked below.
      const std::string profile =
          writeProfile(f.tmp / "Мой профиль.ipcc", "com.apple.MTS_ru", "49.1");
      const JSON result = f.devices.installCarrier(profile, kPhoneA);
      EXPECT_EQ(result["ok"], c.expectOk);
      EXPECT_EQ(result.value("error", ""), c.error);
      if (!c.removeTool) {
        const auto calls = f.argsOf("ideviceinstaller");
        const bool newer = std::string(version) == "1.2.0";
        // Version 1.2.0 refuses "-i", so it is called twice, even when the install then fails.
        // Asserting the count and the argument count first keeps calls[0][3] and calls[1] in
        // range.
        ASSERT_EQ(calls.size(), newer ? 2u : 1u);
        ASSERT_EQ(calls[0].size(), 4u);
        EXPECT_EQ(Args(calls[0].begin(), calls[0].begin() + 3), (Args{"-u", kPhoneA, "-i"}));
        // A plainly named copy in a private folder of its own, gone afterwards.
        const std::filesystem::path copy = calls[0][3];
        EXPECT_EQ(copy.filename(), "carrier-profile.ipcc");
        EXPECT_EQ(copy.parent_path().parent_path(), f.tmp.path());
        // rfind with position 0 checks that the folder name starts with the prefix.
        EXPECT_EQ(copy.parent_path().filename().string().rfind("vuzur-ipa-", 0), 0u) << copy;
        // The private folder must be gone once installCarrier returns, whatever the outcome.
        EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
        if (newer) {
          EXPECT_EQ(calls[1], (Args{"-u", kPhoneA, "install", copy.string()}));
        }
        // The usage text of the refused syntax is not kept.
        EXPECT_EQ(result.value("output", "").find("Manage apps on iOS devices"), std::string::npos)
            << result;
      }
      // On success, the installed profile's version appears on the next read, with the codes and
      // slot that the simulated phone supplies.
      if (c.expectOk == true) {
        EXPECT_EQ(f.devices.carrierInfo(kPhoneA)["sims"],
                  JSON::parse(R"([{"bundle": "com.apple.MTS_ru", "version": "49.1", "mcc": "250",
                                 "mnc": "01", "slot": "kOne"}])"));
      }
    }
}

// Someone else's link at the old shared place (or anywhere in the temporary
// folder) is never written through.
TEST(InstallCarrier, APlantedLinkIsNotFollowed) {
  SimDevices f;
  ScopedEnv tmp("TMPDIR", f.tmp.path().string());
  f.sim.addDevice({.udid = kPhoneA, .mcc = "250", .mnc = "01"});
  const std::filesystem::path victim = f.tmp / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  // Places a symlink to another file at the fixed path tmp/vuzur/ipa/carrier-profile.ipcc before
  // installing.
  std::filesystem::create_directories(f.tmp / "vuzur" / "ipa");
  std::filesystem::create_symlink(victim, f.tmp / "vuzur" / "ipa" / "carrier-profile.ipcc");
  const std::string profile = writeProfile(f.tmp / "p.ipcc", "com.apple.MTS_ru", "49.1");

  const JSON result = f.devices.installCarrier(profile, kPhoneA);
  EXPECT_EQ(result["ok"], true) << result;
  std::ifstream in(victim);
  // The install must still succeed while the linked file keeps its content and the link itself
  // stays in place.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(f.tmp / "vuzur" / "ipa" / "carrier-profile.ipcc"));
}

// A source that does not exist fails before the installer runs, and its error output is still
// returned.
TEST(InstallCarrier, AMissingFileIsACopyFailure) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneA});
  const JSON result = f.devices.installCarrier((f.tmp / "gone.ipcc").string(), kPhoneA);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["error"], "copy-failed");
  EXPECT_FALSE(result.value("output", "").empty());
  EXPECT_TRUE(f.sim.calls("ideviceinstaller").empty());
}

}  // namespace
