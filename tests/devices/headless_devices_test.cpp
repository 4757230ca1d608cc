#include <gtest/gtest.h>

#include <filesystem>

#include "tests/devices/sim_devices.h"
#include "tests/support/headless_session.h"
#include "tests/support/simulated_bundle.h"

namespace fs = std::filesystem;

namespace {

JSON device(const std::string& udid, const std::string& name) {
  return {{"id", udid}, {"name", name}};
}

TEST(HeadlessDevices, TimerListsBothPhonesAndKeepsTheSelectionRules) {
  SimDevices f;
  f.sim.addDevice({.udid = kPhoneB, .name = "Рабочий"});
  f.sim.addDevice({.udid = kPhoneA, .name = "iPhone Анны"});
  const std::string app = simulatedBundle(f.tmp.path());
  HeadlessSession session(app, f.tmp.path().string(),
                          {{"XDG_DATA_HOME", (f.tmp / "data").string()}});
  ASSERT_TRUE(session.started());

  // The first listing already carries both names, in UDID order.
  const JSON both = {device(kPhoneA, "iPhone Анны"), device(kPhoneB, "Рабочий")};
  JSON s = session.waitState([](const JSON& d) { return !d["devices"].empty(); });
  ASSERT_FALSE(s.is_null()) << "no device listing arrived";
  EXPECT_EQ(s["devices"], both);
  EXPECT_EQ(s["selectedDeviceID"], kPhoneA);
  EXPECT_EQ(s["deviceTools"], true);
  EXPECT_EQ(s["toolsReady"], true);
  // Within two ticks: at most two listings ran before the names were read.
  size_t listings = 0;
  for (const JSON& call : f.sim.calls("ios")) {
    if (call["args"][0] == "devicename") break;
    if (call["args"][0] == "list") ++listings;
  }
  EXPECT_GE(listings, 1u);
  EXPECT_LE(listings, 2u);

  // A chosen device survives the following refreshes.
  session.send({{"channel", "model:selectDevice"}, {"args", {kPhoneB}}, {"id", 1}});
  ASSERT_EQ(session.waitReply(1)["ok"], true);
  const size_t afterSelect = session.count();
  s = session.waitState([](const JSON&) { return true; }, afterSelect);
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["devices"], both);
  EXPECT_EQ(s["selectedDeviceID"], kPhoneB);

  // Unplugged, it gives the selection up to the first device left.
  f.sim.removeDevice(kPhoneB);
  s = session.waitState([](const JSON& d) { return d["devices"].size() == 1; }, session.count());
  ASSERT_FALSE(s.is_null());
  EXPECT_EQ(s["devices"], JSON({device(kPhoneA, "iPhone Анны")}));
  EXPECT_EQ(s["selectedDeviceID"], kPhoneA);

  // Preparation fails here (this session has no keyring): a refresh the
  // page asks for updates the list and leaves the setup screen's failure,
  // with its retry, in place.
  session.send({{"channel", "model:refreshDevices"}, {"id", 2}});
  ASSERT_EQ(session.waitReply(2)["ok"], true);
  EXPECT_EQ(session.finish(), 0);
  JSON last;
  for (const JSON& m : session.messages())
    if (m["type"] == "event" && m["channel"] == "state") last = m["data"];
  EXPECT_EQ(last["step"], "setup");
  EXPECT_EQ(last["devices"], JSON({device(kPhoneA, "iPhone Анны")}));
  EXPECT_EQ(last["activity"]["kind"], "failure");
}

}  // namespace
