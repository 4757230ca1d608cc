// Ending the application ends the tools it runs: a sign-in tool left behind
// would keep running with the user's account in its arguments.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/apple/sim_bundle.h"
#include "tests/apple/sim_ipatool.h"
#include "tests/support/headless_session.h"
#include "tests/support/process_probe.h"
#include "tests/support/wait_for.h"

using namespace std::chrono_literals;

namespace {

struct Ending {
  const char* name;
  int signal;  // 0: end of input
};

TEST(HeadlessTermination, AHangingToolEndsWithTheApplication) {
  for (const Ending ending : {Ending{"end of input", 0}, Ending{"SIGTERM", SIGTERM},
                              Ending{"SIGINT", SIGINT}, Ending{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(ending.name);
    TempTree tree;
    SimIpatool sim{tree};
    sim.scenario({{"login", "hang"}});
    HeadlessSession session(
        simIpatoolBundle(tree), tree.root.string(),
        {{"XDG_DATA_HOME", tree.path("data")}, {"IPATOOL_SIM_SCENARIO", sim.scenarioPath}});
    ASSERT_TRUE(session.started());
    session.send({{"channel", "model:appleLogin"},
                  {"args", {"john.appleseed@example.com", "Hunter2-Secret-Pw"}},
                  {"id", 1}});
    const std::string prefix = tree.root.string();
    auto signInTools = [&] { return processesRunning(prefix, {"auth", "login"}); };
    ASSERT_TRUE(waitFor([&] { return signInTools() > 0; }, 30000ms, 20ms));

    if (ending.signal)
      session.signal(ending.signal);
    else
      session.closeInput();
    const auto asked = std::chrono::steady_clock::now();
    // Ended at once; the margin is for a loaded machine. An orphan would
    // hang on for minutes.
    EXPECT_TRUE(waitFor([&] { return signInTools() == 0; }, 5000ms, 20ms))
        << "still running after 5 s";
    EXPECT_EQ(session.finish(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // At the end of input the request already read is still answered.
    if (!ending.signal) {
      EXPECT_FALSE(session.waitReply(1).is_null());
    }
  }
}

}  // namespace
