/*
 * Starts the built application as a headless child process and talks to it in JSON messages. Each
 * request carries an id, and waitReply returns the reply with that id. SimDevices supplies the
 * simulated phone, and ServiceFixture the reference service, whose URL is written into the bundle.
 * A session token is planted in the data folder so the application starts signed in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/service/service_fixture.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

// The whole application against the reference service and the simulated
// iPhone: a seeded profile is found, fits the phone's SIM, installs, and the
// phone then reports its bundle and version.
TEST(HeadlessCarrier, SeededProfileFoundCheckedAndInstalled) {
  SimDevices f;
  // The MCC and MNC given here come back as the phone's SIM in the carrier:device reply.
  f.sim.addDevice({.udid = kPhoneA,
                   .name = "iPhone Анны",
                   .productVersion = "17.1",
                   .mcc = "250",
                   .mnc = "01"});
  zztest::ServiceFixture service;
  const std::string app = simulatedBundle(f.tmp.path());
  service.writeServerUrl(f.tmp / "bundle");
  fs::create_directories(f.tmp / "data" / "vuzur");
  // Placed under the folder passed as XDG_DATA_HOME below, which is where the application looks
  // for its session.
  std::ofstream(f.tmp / "data" / "vuzur" / "backend-session") << service.tokenFor();

  HeadlessSession session(
      app, f.tmp.path().string(),
      {{"XDG_DATA_HOME", (f.tmp / "data").string()}, {"TMPDIR", f.tmp.path().string()}});
  ASSERT_TRUE(session.started());
  // Waits until the application has selected the simulated phone before any request is sent.
  ASSERT_FALSE(
      session.waitState([](const JSON& s) { return s["selectedDeviceID"] == kPhoneA; }).is_null());

  session.send({{"channel", "carrier:device"}, {"id", 1}});
  const JSON before = session.waitReply(1);
  ASSERT_EQ(before["ok"], true) << before;
  EXPECT_EQ(before["data"]["sims"],
            JSON::parse(R"([{"mcc": "250", "mnc": "01", "slot": "kOne"}])"));

  session.send({{"channel", "carrier:search"}, {"args", {"МТС"}}, {"id", 2}});
  const JSON found = session.waitReply(2);
  ASSERT_EQ(found["ok"], true) << found;
  ASSERT_EQ(found["data"]["items"].size(), 1u);
  const JSON item = found["data"]["items"][0];
  EXPECT_EQ(item["bundle"], "com.apple.MTS_ru");

  // The item from the search reply is sent back unchanged as the install argument.
  session.send({{"channel", "carrier:install"}, {"args", {item}}, {"id", 3}});
  const JSON installed = session.waitReply(3);
  ASSERT_EQ(installed["ok"], true) << installed;
  EXPECT_EQ(installed["data"]["message"],
            "Профиль оператора «МТС» установлен, версия на iPhone: 49.1.");

  session.send({{"channel", "carrier:device"}, {"id", 4}});
  const JSON after = session.waitReply(4);
  EXPECT_EQ(after["data"]["sims"], JSON::parse(R"([{"bundle": "com.apple.MTS_ru",
      "version": "49.1", "mcc": "250", "mnc": "01", "slot": "kOne"}])"));

  // Installing the same profile again is refused as not newer.
  session.send({{"channel", "carrier:install"}, {"args", {item}}, {"id", 5}});
  const JSON again = session.waitReply(5);
  EXPECT_EQ(again["ok"], false);
  EXPECT_NE(
      again["error"].get<std::string>().find("уже стоит профиль com.apple.MTS_ru версии 49.1"),
      std::string::npos);
  // finish returns the application's exit status, which must be 0 even after the refused install.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
