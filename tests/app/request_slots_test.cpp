#include "app/request_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/channel_table.h"
#include "app/page_bridge.h"
#include "app/worker.h"
#include "tests/support/rpc_fixture.h"

namespace {

// The channels of the test answer only when the test lets them; the real
// handlers come back afterwards.
class RequestSlotsTest : public RpcFixture {
 protected:
  void SetUp() override {
    RpcFixture::SetUp();
    g_worker = &worker;
    for (const char* channel : kGated) {
      saved.push_back(*findChannel(channel));
      registerChannel(channel, [this](const JSON&) {
        ++runs;
        gate.wait();
        return JSON(true);
      });
    }
  }
  void TearDown() override {
    open();
    // Requests beside the worker still hold the shell until they have
    // answered and let go of it.
    for (int i = 0; i < 500 && detachedRequestsInFlight() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(detachedRequestsInFlight(), 0);
    for (size_t i = 0; i < saved.size(); ++i) registerChannel(kGated[i], saved[i]);
    RpcFixture::TearDown();
  }
  void open() {
    if (!opened) release.set_value();
    opened = true;
  }
  void send(const std::string& channel, long long id) {
    receivePageMessage(JSON({{"channel", channel}, {"id", id}}).dump());
  }

  static constexpr const char* kGated[] = {"model:install", "model:installCatalog",
                                           "model:downloadSavedIpa", "model:saveIpaToCloud"};
  Worker worker;
  std::vector<ChannelHandler> saved;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  bool opened = false;
  std::atomic<int> runs{0};
};

JSON busy(long long id, const char* message) {
  return {{"type", "rpc"}, {"id", id}, {"ok", false}, {"error", message}, {"kind", "busy"}};
}

TEST_F(RequestSlotsTest, ASecondPaidRequestOfAKindIsRefusedUntilTheFirstHasAnswered) {
  const char* installing = "Установка уже идёт. Дождитесь её завершения.";
  send("model:install", 1);           // running
  send("model:saveIpaToCloud", 2);    // queued behind it: a kind of its own
  send("model:install", 3);           // refused: an install runs
  send("model:installCatalog", 4);    // refused: the same kind
  send("model:downloadSavedIpa", 5);  // beside the worker: a kind of its own
  send("model:downloadSavedIpa", 6);  // refused
  send("model:saveIpaToCloud", 7);    // refused: one is queued
  EXPECT_EQ(shell.waitReply(3), busy(3, installing));
  EXPECT_EQ(shell.waitReply(4), busy(4, installing));
  EXPECT_EQ(shell.waitReply(6), busy(6, "Файл из кабинета уже скачивается. Дождитесь завершения."));
  EXPECT_EQ(shell.waitReply(7),
            busy(7, "Сохранение в кабинет уже идёт. Дождитесь его завершения."));

  open();
  for (long long id : {1, 2, 5}) EXPECT_EQ(shell.waitReply(id)["ok"], true) << id;
  // Answered: the next one of each kind is accepted.
  send("model:installCatalog", 8);
  send("model:downloadSavedIpa", 9);
  EXPECT_EQ(shell.waitReply(8)["ok"], true);
  EXPECT_EQ(shell.waitReply(9)["ok"], true);
  EXPECT_EQ(runs, 5);
}

TEST(RequestSlot, OnlyPaidChannelsHaveOne) {
  for (const char* channel : {"model:install", "model:installCatalog", "model:saveIpaToCloud",
                              "model:downloadSavedIpa", "model:installSavedIpa"})
    EXPECT_NE(requestSlot(channel), nullptr) << channel;
  for (const char* channel :
       {"model:download", "model:cancelIpaTransfer", "model:ipaPackages", "app:version", ""})
    EXPECT_EQ(requestSlot(channel), nullptr) << channel;
  EXPECT_EQ(requestSlot("model:install"), requestSlot("model:installCatalog"));
  EXPECT_EQ(requestSlot("model:downloadSavedIpa"), requestSlot("model:installSavedIpa"));
}

}  // namespace
