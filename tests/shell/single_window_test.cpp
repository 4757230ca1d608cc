// One window per data folder, the desktop way: a second start of the real
// application brings the first window to the front and ends; a start
// without a window on the same folder is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/shell/x11_probe.h"
#include "tests/shell/xvfb_server.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

pid_t spawn(const std::vector<std::string>& argv, int* stdoutFd = nullptr) {
  int fds[2] = {-1, -1};
  if (stdoutFd && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (stdoutFd) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (stdoutFd) {
    close(fds[1]);
    *stdoutFd = fds[0];
  }
  return pid;
}

std::string firstLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The exit status when the child ended normally within the limit, else -1.
int exitStatus(pid_t pid, std::chrono::milliseconds limit) {
  int raw = 0;
  if (!waitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, limit)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(SingleWindow, ASecondStartRaisesTheFirstWindowAndEnds) {
  char tmpl[] = "/tmp/zz-single-window-XXXXXX";
  const std::string base = mkdtemp(tmpl);
  XvfbServer xvfb;
  std::string why;
  ASSERT_TRUE(xvfb.start(why)) << why;

  // A session bus of its own (nothing started on demand), shared by the
  // starts below as a desktop session's would be.
  const std::string run = base + "/run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  std::ofstream(base + "/bus.conf")
      << "<busconfig><type>session</type><listen>unix:dir=" << run
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
         "send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
         "</policy></busconfig>\n";
  int busOut = -1;
  const pid_t bus = spawn({"/usr/bin/dbus-daemon", "--config-file=" + base + "/bus.conf",
                           "--nofork", "--print-address=1"},
                          &busOut);
  ASSERT_GT(bus, 0);
  const std::string address = firstLine(busOut);
  ASSERT_EQ(address.rfind("unix:", 0), 0u) << address;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);

  // Nothing listens at the service's address: no request leaves the machine.
  const std::string bundle = base + "/bundle";
  fs::create_directories(bundle + "/resources");
  fs::copy_file(std::string(ZZ_BUNDLE_DIR) + "/zezaduv58", bundle + "/zezaduv58");
  fs::create_directory_symlink(std::string(ZZ_BUNDLE_DIR) + "/resources/renderer",
                               bundle + "/resources/renderer");
  std::ofstream(bundle + "/server.url") << "http://127.0.0.1:9/api/desktop/\n";
  const std::string app = bundle + "/zezaduv58";

  const pid_t first = spawn({app});
  ASSERT_GT(first, 0);
  unsigned long window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x11probe::findWindow("Zezaduv58")) != 0; }, 60000ms));

  // Minimised, then started again: the same window comes back, no second
  // one opens, and the second start ends by itself. The window is hidden
  // once it has painted the page (a start-up still under way maps it again).
  const std::string shot = std::string(ZZ_BINARY_DIR) + "/window-single-instance.png";
  EXPECT_TRUE(waitFor([&] { return x11probe::distinctColours(window, 40, shot) > 32; }, 60000ms));
  ASSERT_TRUE(waitFor(
      [&] {
        x11probe::hideWindow(window);
        return waitFor([&] { return x11probe::findWindow("Zezaduv58") == 0; }, 2000ms);
      },
      20000ms));
  const pid_t second = spawn({app});
  EXPECT_EQ(exitStatus(second, 30000ms), 0);
  EXPECT_TRUE(waitFor([&] { return x11probe::findWindow("Zezaduv58") == window; }, 10000ms));
  EXPECT_EQ(x11probe::countWindows("Zezaduv58"), 1);

  // Without a window, on the same folder: refused.
  const pid_t headless = spawn({app, "--headless"});
  EXPECT_EQ(exitStatus(headless, 30000ms), 2);

  // A start on another data folder is a window of its own.
  setenv("XDG_DATA_HOME", (base + "/other").c_str(), 1);
  const pid_t other = spawn({app});
  EXPECT_TRUE(waitFor([&] { return x11probe::countWindows("Zezaduv58") == 2; }, 60000ms));
  for (const pid_t pid : {first, other}) {
    kill(pid, SIGTERM);
    EXPECT_EQ(exitStatus(pid, 30000ms), 0);
  }

  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);
  close(busOut);
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                           "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    unsetenv(name);
  fs::remove_all(base);
}

}  // namespace
