/*
 * Checks `runProcess` from start to finish: failures at start, merged output and exit status,
 * verbatim arguments, fed standard input, time-outs, cancelling, the bounded output tail, callback
 * errors, the child environment, the working folder, detached runs and which file descriptors the
 * child inherits. The fixture gives each test a private folder named by process id and test name.
 * The two `ProcessRunnerStop` tests call `stopAllProcesses`, which changes the whole process, so
 * they run inside death-test children.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process_probe.h"

// Declared so the environment test can point the process environment at a table of its own for one
// call.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kShell = "/bin/sh";

ProcResult sh(const std::string& script, ProcOptions options = {}) {
  return runProcess(kShell, {"-c", script}, options);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ProcessRunner : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the folder unique between parallel runs and between tests;
    // any folder left by an earlier run is removed first.
    dir_ =
        fs::temp_directory_path() / ("zz-runner-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a shell script with the given permissions, so a test can make it executable or not.
  fs::path writeScript(const std::string& name, const std::string& body, fs::perms perms) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, perms);
    return path;
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ProcessRunner, ReportsPrograms_ThatCannotStart) {
  const fs::path plain = writeScript("plain", "exit 0\n", fs::perms::owner_read);
  struct Case {
    fs::path program;
    bool notFound;
    int err;
  };
  // A missing file and a missing folder both count as not found. A file without execute permission
  // fails with `EACCES` but is not "not found".
  const Case cases[] = {
      {dir_ / "missing", true, ENOENT},
      {dir_ / "no-such-folder" / "tool", true, ENOENT},
      {plain, false, EACCES},
  };
  for (const auto& c : cases) {
    const ProcResult r = runProcess(c.program, {});
    EXPECT_TRUE(r.startFailed) << c.program;
    EXPECT_EQ(r.notFound, c.notFound) << c.program;
    EXPECT_EQ(r.error, std::strerror(c.err)) << c.program;
    // A program that never started still reports exit code 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.cancelled || r.timedOut);
  }
}

TEST_F(ProcessRunner, CollectsMergedOutputAndExitStatus) {
  struct Case {
    std::string script;
    int exitCode;
    std::string output;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; echo out2", 0, "out\nerr\nout2\n"},
      {"printf 'x'; exit 7", 7, "x"},
      {"exit 255", 255, ""},
      // Killed by a signal that the runner did not send.
      {"echo before; kill -KILL $$", 1, "before\n"},
      // Invalid UTF-8 from a tool is cleaned.
      {"printf 'A\\303(B'", 0, "A(B"},
      // Standard input is /dev/null unless fed.
      {"cat; echo done", 0, "done\n"},
  };
  for (const auto& c : cases) {
    const ProcResult r = sh(c.script);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(r.output, c.output) << c.script;
    EXPECT_FALSE(r.cancelled || r.timedOut || r.startFailed) << c.script;
  }
}

TEST_F(ProcessRunner, PassesArgumentsVerbatim) {
  // Under `sh -c`, the first argument after the script becomes `$0`, so "zero" is not printed. The
  // empty argument, `$HOME` and `*` must arrive unexpanded.
  const ProcResult r = runProcess(
      kShell, {"-c", "for a in \"$@\"; do echo \"[$a]\"; done", "zero", "a b", "", "$HOME", "*"});
  EXPECT_EQ(r.output, "[a b]\n[]\n[$HOME]\n[*]\n");
}

TEST_F(ProcessRunner, FeedsStandardInput) {
  ProcOptions options;
  options.feedStdin = true;
  options.stdinData = "line one\nсекрет\n";
  const ProcResult r = runProcess("/bin/cat", {}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, options.stdinData);
}

TEST_F(ProcessRunner, TimesOutOnlyWithAPositiveLimit) {
  struct Case {
    int32_t timeoutMs;
    std::string script;
    bool timedOut;
  };
  // Only a positive limit times out: 0 and -5 let the script finish.
  const Case cases[] = {
      {1000, "echo started; sleep 10", true},
      {0, "sleep 0.3; echo ok", false},
      {-5, "sleep 0.3; echo ok", false},
  };
  for (const auto& c : cases) {
    ProcOptions options;
    options.timeoutMs = c.timeoutMs;
    const auto start = Clock::now();
    const ProcResult r = sh(c.script, options);
    const double elapsed = secondsSince(start);
    EXPECT_EQ(r.timedOut, c.timedOut) << c.timeoutMs;
    EXPECT_FALSE(r.cancelled);
    if (c.timedOut) {
      // A timed-out run reports exit code 1 but keeps the output written before the kill.
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.output, "started\n");
      EXPECT_GE(elapsed, 1.0);
      EXPECT_LT(elapsed, 3.0);  // generous: the machine may be loaded
    } else {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.output, "ok\n");
    }
  }
}

TEST_F(ProcessRunner, ShouldStopEndsTheChildAsTimedOut) {
  ProcOptions options;
  int polls = 0;
  // Returns true from the third poll on. A stop requested this way is reported as a time-out, not
  // as a cancel.
  options.shouldStop = [&] { return ++polls >= 3; };
  const ProcResult r = sh("sleep 10", options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.exitCode, 1);
  // Exactly three polls means the runner stops polling once it has seen true.
  EXPECT_EQ(polls, 3);
}

TEST_F(ProcessRunner, CancelFromAnotherThreadKillsTheWholeGroup) {
  ProcOptions options;
  options.cancel = std::make_shared<std::atomic<bool>>(false);
  const fs::path pidFile = dir_ / "grandchild.pid";
  std::thread canceller([flag = options.cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    flag->store(true);
  });
  const auto start = Clock::now();
  // The shell starts a background sleep, records its process id in the file and waits. Cancelling
  // must end the shell and that sleep alike.
  const ProcResult r = sh("sleep 30 & echo $! > '" + pidFile.string() + "'; wait", options);
  const double elapsed = secondsSince(start);
  canceller.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_LT(elapsed, 5.0);

  // The background sleep shared the group and was killed with it: it is gone
  // or a zombie waiting for its new parent.
  const std::string pid = readFile(pidFile);
  ASSERT_FALSE(pid.empty());
  std::string state = "gone";
  for (int i = 0; i < 50; ++i) {
    // Only the first line of the id file is used, dropping the newline that `echo` adds.
    std::ifstream stat("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) break;
    // The state letter follows ") " after the command name; searching from the right copes with
    // parentheses inside the name.
    state = line.substr(line.rfind(')') + 2, 1);
    // A zombie is accepted at once; otherwise up to 50 tries 20 ms apart give the process about
    // one second to disappear.
    if (state == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(state == "gone" || state == "Z" || state == "X") << state;
}

TEST_F(ProcessRunner, KeepsTheMostRecentOutputWithinTheBound) {
  // 1,000,000 bytes: 100,000 numbered lines of 10 bytes each.
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%09d\n", i);
    expected += line;
  }
  ASSERT_EQ(expected.size(), 1000000u);
  std::string streamed;
  size_t largestChunk = 0;
  ProcOptions options;
  options.onOutput = [&](std::string_view chunk) {
    streamed.append(chunk);
    largestChunk = std::max(largestChunk, chunk.size());
  };
  const ProcResult r = runProcess(
      "/usr/bin/awk", {"BEGIN { for (i = 0; i < 100000; i++) printf \"%09d\\n\", i }"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(streamed, expected);
  // Every chunk passed to `onOutput` is at most 8192 bytes, while the chunks taken together hold
  // the whole output.
  EXPECT_LE(largestChunk, 8192u);
  // The result keeps only a tail of the output, between 250,000 and 400,000 bytes, and it must be
  // an exact suffix of what was written.
  EXPECT_GE(r.output.size(), 250000u);
  EXPECT_LE(r.output.size(), 400000u);
  EXPECT_EQ(r.output, expected.substr(expected.size() - r.output.size()));
}

TEST_F(ProcessRunner, WaitsForAChildThatClosedItsOutput) {
  const auto start = Clock::now();
  // The child closes both output streams and then keeps running for 0.5 s. The runner must wait
  // for the exit rather than stop at the end of the output.
  const ProcResult r = sh("echo bye; exec >&- 2>&-; sleep 0.5; exit 3");
  EXPECT_GE(secondsSince(start), 0.5);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "bye\n");
}

TEST_F(ProcessRunner, SwallowsCallbackExceptionsAndTicks) {
  ProcOptions options;
  int ticks = 0;
  // Both callbacks throw on every call; the run must still finish normally and collect all of its
  // output.
  options.onOutput = [](std::string_view) { throw std::runtime_error("consumer failed"); };
  options.onTick = [&] {
    ++ticks;
    throw 42;
  };
  const ProcResult r = sh("echo a; sleep 1.2; echo b", options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a\nb\n");
  // At most one tick per 350 ms over about 1.2 s.
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, 4);
}

TEST_F(ProcessRunner, BuildsTheChildEnvironment) {
  // The duplicate name, the entry with no name and the entry with no `=` check how inherited
  // entries are cleaned up.
  std::vector<std::string> entries = {"ZZ_DUP=first", "ZZ_DUP=second",     "ZZ_KEEP=inherited",
                                      "ZZ_OVER=old",  "ZZ_GONE=x",         "=nameless",
                                      "no_equals",    "PATH=/usr/bin:/bin"};
  std::vector<char*> fake;
  for (auto& e : entries) fake.push_back(e.data());
  fake.push_back(nullptr);
  ProcOptions options;
  options.env = {{"ZZ_OVER", "new"}, {"ZZ_ADDED", "a=b"}};
  options.unsetEnv = {"ZZ_GONE"};

  // The real environment is restored right after the call so later tests see it unchanged.
  char** saved = environ;
  environ = fake.data();
  const ProcResult r = runProcess("/usr/bin/env", {}, options);
  environ = saved;

  // Only the first duplicate is kept, the malformed entries are dropped, the overridden, unset and
  // added names are applied, and an added value may contain `=`. The listing comes out ordered by
  // name.
  EXPECT_EQ(r.output,
            "PATH=/usr/bin:/bin\nZZ_ADDED=a=b\nZZ_DUP=first\nZZ_KEEP=inherited\n"
            "ZZ_OVER=new\n");
}

TEST_F(ProcessRunner, RunsInTheProgramsFolderUnlessToldOtherwise) {
  const fs::path script = writeScript("where", "pwd\n", fs::perms::owner_all);
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  // The comparison uses canonical paths because `pwd` may print a resolved path for a temporary
  // folder reached through a symlink.
  const std::string canonicalDir = fs::canonical(dir_).string();
  EXPECT_EQ(runProcess(script, {}).output, canonicalDir + "\n");
  ProcOptions options;
  options.workDir = other;
  EXPECT_EQ(runProcess(script, {}, options).output, fs::canonical(other).string() + "\n");

  // A relative program path still names the same file after the change of folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.parent_path());
  // The relative path is resolved against the caller's current folder before the child changes
  // into the program's folder; otherwise the program would not be found.
  const ProcResult relative = runProcess(dir_.filename() / "where", {});
  fs::current_path(cwd);
  EXPECT_FALSE(relative.startFailed) << relative.error;
  EXPECT_EQ(relative.output, canonicalDir + "\n");
}

TEST_F(ProcessRunner, DetachedChildWritesItsLogFile) {
  const fs::path log = dir_ / "logs" / "nested" / "tool.log";
  ProcOptions options;
  options.detached = true;
  options.logPath = log;
  const auto start = Clock::now();
  const ProcResult r = sh("echo out; echo err >&2; sleep 0.2; echo done", options);
  // A detached run returns before the script's 0.2 s sleep is over, with exit code 0 and no
  // collected output.
  EXPECT_LT(secondsSince(start), 0.2);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.output.empty());
  std::string text;
  // Polls for up to about five seconds until the detached child has written everything, including
  // the line after the sleep.
  for (int i = 0; i < 250 && text != "out\nerr\ndone\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = readFile(log);
  }
  EXPECT_EQ(text, "out\nerr\ndone\n");
  // The log file and its missing parent folders are created, the log gets mode 0644, and it holds
  // both output streams.
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A grandchild that keeps the pipe full (the reader here is slower than the
// writer) must not keep the run from its time-out.
TEST_F(ProcessRunner, TimesOutWhileTheOutputNeverPauses) {
  ProcOptions options;
  // The 1 ms pause per chunk makes the reader slower than `yes`, so the pipe never runs dry during
  // the 300 ms limit.
  options.timeoutMs = 300;
  options.onOutput = [](std::string_view) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const auto start = Clock::now();
  const ProcResult r = sh("yes | head -c 40000000", options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_LT(secondsSince(start), 2.5);
}

// Termination ends every running child with its group and nothing starts
// afterwards. It changes the whole process for good, so it runs in a child
// process of the test.
TEST(ProcessRunnerStop, EndsRunningChildrenAndStartsNoNewOnes) {
  // Death tests in the thread-safe style re-run the test binary for the child, which suits a test
  // that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The unusual duration lets `processesRunning` find these sleeps apart from any others. The
  // child exits with 0 only if the stop takes under a second, nothing is left running, the active
  // run is cancelled and a later run is cancelled without failing to start.
  EXPECT_EXIT(
      {
        ProcResult running;
        std::thread waiter([&] { running = sh("sleep 31.7 & sleep 31.7; wait"); });
        while (processesRunning("sleep", {"31.7"}) < 2)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        stopAllProcesses(std::chrono::milliseconds(1000));
        const double stopped = secondsSince(start);
        waiter.join();
        for (int i = 0; i < 25 && processesRunning("sleep", {"31.7"}) > 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const ProcResult later = runProcess("/bin/true", {});
        const bool ok = stopped < 1.0 && liveProcessCount() == 0 && running.cancelled &&
                        processesRunning("sleep", {"31.7"}) == 0 && later.cancelled &&
                        !later.startFailed;
        std::fprintf(stderr, "stopped after %.3f s, cancelled %d, later cancelled %d\n", stopped,
                     running.cancelled, later.cancelled);
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A child whose start overlaps termination is ended as well: the
// application exits right after termination returns, and a child it had not
// seen yet would live on.
TEST(ProcessRunnerStop, ChildrenBeingStartedAreEndedToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each delay lets the stop land at a different point while the eight runs are still starting.
  for (const int delayUs : {0, 200, 500, 1000, 2000, 4000}) {
    EXPECT_EXIT(
        {
          for (int i = 0; i < 8; ++i) std::thread([] { sh("sleep 32.9"); }).detach();
          std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
          stopAllProcesses(std::chrono::milliseconds(3000));
          std::_Exit(0);  // as the application ends: no static destructors
        },
        testing::ExitedWithCode(0), "");
    // After the child has exited, allows up to about two seconds for any sleep it left behind to
    // go before checking that none remains.
    for (int i = 0; i < 100 && processesRunning("sleep", {"32.9"}) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(processesRunning("sleep", {"32.9"}), 0) << "stopped after " << delayUs << " us";
  }
}

// A tool gets the standard streams and nothing else of the application's.
TEST_F(ProcessRunner, TheToolSeesOnlyTheStandardStreams) {
  int spare[2];
  // The pipe's two descriptors would show up in the listing if the child inherited them.
  ASSERT_EQ(::pipe(spare), 0);  // not close-on-exec
  const ProcResult r = sh("ls /proc/self/fd | sort -n | tr '\\n' ' '");
  ::close(spare[0]);
  ::close(spare[1]);
  // 0, 1, 2, and the folder ls itself opens.
  EXPECT_EQ(r.output, "0 1 2 3 ") << r.output;
}

}  // namespace
