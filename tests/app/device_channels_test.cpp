/*
 * Exercises the device channels through the RPC fixture, using simulated phones aimed at the model
 * graph's device list. The channels run on the worker and reply with null data, and the answers to
 * the installed-app query depend on which phone is selected. The last test blocks a real worker to
 * show that timer ticks queue at most one refresh at a time.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/app_context.h"
#include "app/startup.h"
#include "app/worker.h"
#include "devices/device_watch.h"
#include "tests/devices/sim_devices.h"
#include "tests/support/rpc_fixture.h"

namespace {

class DeviceChannelsTest : public RpcFixture {
 protected:
  void SetUp() override {
    RpcFixture::SetUp();
    // g_deviceQueued is global and survives between tests, so it is reset before each one.
    g_deviceQueued = false;
    phones.aim(graph.devices);
  }

  // Waits until the worker has run everything posted before.
  static void drain(Worker& worker) {
    // Because the worker runs jobs in order, this job's promise is set only after every earlier
    // job has finished.
    std::promise<void> done;
    worker.post([&done] { done.set_value(); });
    done.get_future().wait();
  }

  SimDevices phones;
};

TEST_F(DeviceChannelsTest, ChannelsRunOnTheWorkerAndReplyNull) {
  graph.model.set({{"toolsReady", true}, {"step", "application"}});
  phones.sim.addDevice({.udid = kPhoneA, .name = "Первый"});
  phones.sim.addDevice({.udid = kPhoneB, .name = "Второй"});
  // None of these may run detached; they must run on the worker.
  for (const char* channel : {"model:refreshDevices", "model:selectDevice",
                              "model:installAppleDriver", "model:recheckAppleTools"})
    EXPECT_FALSE(rpcRunsDetached(channel)) << channel;

  const JSON ok = {{"type", "rpc"}, {"id", 1}, {"ok", true}, {"data", nullptr}};
  EXPECT_EQ(call({{"channel", "model:refreshDevices"}, {"id", 1}}), ok);
  EXPECT_EQ(graph.model.stateValue("devices").size(), 2u);
  EXPECT_EQ(graph.model.stateValue("activity")["message"], "Найдено устройств: 2.");

  EXPECT_EQ(call({{"channel", "model:selectDevice"}, {"args", {kPhoneB}}, {"id", 1}}), ok);
  EXPECT_EQ(graph.model.stateValue("selectedDeviceID"), kPhoneB);
  // With no args the selection is cleared to null.
  EXPECT_EQ(call({{"channel", "model:selectDevice"}, {"id", 1}}), ok);
  EXPECT_EQ(graph.model.stateValue("selectedDeviceID"), nullptr);

  EXPECT_EQ(call({{"channel", "model:installAppleDriver"}, {"id", 1}}), ok);
  EXPECT_EQ(call({{"channel", "model:recheckAppleTools"}, {"id", 1}}), ok);
  EXPECT_EQ(graph.model.stateValue("appleTools"), JSON({{"itunes", true}, {"appleDevices", true}}));
}

TEST_F(DeviceChannelsTest, InstalledOnDeviceAnswersFromThePhonesList) {
  graph.model.set({{"toolsReady", true}});
  phones.sim.addDevice(
      {.udid = kPhoneA,
       .name = "Первый",
       .installed = {"com.apple.mobilesafari", "com.apple.Preferences", "ph.telegra.Telegraph"}});
  EXPECT_FALSE(rpcRunsDetached("model:installedOnDevice"));
  const auto ask = [&](const JSON& args) {
    return call(
        {{"channel", "model:installedOnDevice"}, {"args", args}, {"id", 1}})["data"]["state"];
  };
  // No phone chosen yet: nothing is known.
  EXPECT_EQ(ask({"ph.telegra.Telegraph"}), "unknown");
  call({{"channel", "model:refreshDevices"}, {"id", 1}});
  ASSERT_EQ(graph.model.stateValue("selectedDeviceID"), kPhoneA);
  EXPECT_EQ(ask({"ph.telegra.Telegraph"}), "present");
  EXPECT_EQ(ask({"com.burbn.instagram"}), "absent");
  // An empty argument list gives "unknown", just as having no phone selected does.
  EXPECT_EQ(ask(JSON::array()), "unknown");
}

TEST_F(DeviceChannelsTest, TimerQueuesOneSilentRefreshBehindALongJob) {
  graph.model.set({{"toolsReady", true}});
  phones.sim.addDevice({.udid = kPhoneA, .name = "Первый"});
  // Every tick lists here: this is about the queue; when the go-ios
  // listener spares a tick is the device watch's own test.
  graph.model.deviceWatch->forcePolling = true;
  Worker worker;
  g_worker = &worker;
  std::promise<void> gate;
  // The first job blocks the worker until the gate opens, so every tick below happens while a job
  // is still waiting.
  worker.post([opened = gate.get_future().share()] { opened.wait(); });

  for (int tick = 0; tick < 20; ++tick) deviceTimerTick();
  gate.set_value();
  drain(worker);

  // Twenty ticks produced a single refresh: one listing plus one name lookup for the one phone.
  EXPECT_EQ(phones.sim.calls("ios").size(), 2u);  // one "list", one "devicename"
  EXPECT_EQ(graph.model.stateValue("devices"), JSON({{{"id", kPhoneA}, {"name", "Первый"}}}));
  EXPECT_EQ(graph.model.stateValue("activity")["kind"], "idle");  // silent

  // Once the job has run, the next tick queues a new one.
  deviceTimerTick();
  drain(worker);
  EXPECT_EQ(phones.sim.calls("ios").size(), 4u);
  g_worker = nullptr;
}

}  // namespace
