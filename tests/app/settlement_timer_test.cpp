#include "app/settlement_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// While entries wait, each wake-up queues a pass and the wait doubles up to
// the longest; once nothing waits it starts from the first again.
TEST(SettlementTimer, BacksOffWhileEntriesWaitAndStartsOverWhenNoneDo) {
  bool waiting = true;
  int passes = 0;
  SettlementTimer timer(
      {milliseconds(30), milliseconds(100)}, [&] { return waiting; }, [&] { ++passes; });
  std::vector<milliseconds> waits;
  milliseconds wait(30);
  for (int i = 0; i < 5; ++i) waits.push_back(wait = timer.tick(wait));
  EXPECT_EQ(waits,
            (std::vector<milliseconds>{milliseconds(60), milliseconds(100), milliseconds(100),
                                       milliseconds(100), milliseconds(100)}));
  EXPECT_EQ(passes, 5);
  waiting = false;
  EXPECT_EQ(timer.tick(wait), milliseconds(30));
  EXPECT_EQ(passes, 5);
}

TEST(SettlementTimer, TheBackoffIsReadFromTheTestsSettingOrDefaults) {
  const SettlementBackoff set = settlementBackoffFrom("200,1500");
  EXPECT_EQ(set.first, milliseconds(200));
  EXPECT_EQ(set.longest, milliseconds(1500));
  for (const char* bad : {"", "200", "a,b", "0,10", "300,200", "200,", "200,1500x"}) {
    const SettlementBackoff d = settlementBackoffFrom(bad);
    EXPECT_EQ(d.first, milliseconds(30000)) << bad;
    EXPECT_EQ(d.longest, milliseconds(600000)) << bad;
  }
}

}  // namespace
