// The real application, started as a user would start it, in a private X
// server and against the reference service on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/shell/x11_probe.h"
#include "tests/shell/xvfb_server.h"
#include "tests/support/process_probe.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kService = std::string(ZZ_BINARY_DIR) + "/testing/service/zz-reference-service";
const std::string kSeed = std::string(ZZ_SOURCE_DIR) + "/testing/service/seed.json";

pid_t spawn(const std::vector<std::string>& argv, int* stdoutFd) {
  int fds[2] = {-1, -1};
  if (stdoutFd && pipe(fds) != 0) return -1;
  pid_t pid = fork();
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

[[maybe_unused]] std::string httpGet(const std::string& url) {
  std::string out;
  FILE* pipe = popen(("curl -s --max-time 5 '" + url + "'").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Exit status of the child, or -1 when it is still running at the deadline.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = -1;
  const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  return ended ? status : -1;
}

// Starts the executable as a user's session would, in folders under base:
// data, state and cache, a session bus and a keyring of its own (the
// user's are never reached).
pid_t startInPrivateSession(const std::string& base, const std::string& executable) {
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // Without a GPU, GL compositing takes seconds to show the first frame.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // A session bus and a keyring of its own: the user's are never reached.
  const std::string run = base + "/run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  // No service folders: nothing (portals, accessibility) is started on demand.
  std::ofstream(base + "/bus.conf")
      << "<busconfig><type>session</type><listen>unix:dir=" << run
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
         "send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
         "</policy></busconfig>\n";
  const pid_t app = spawn(
      {"/usr/bin/dbus-run-session", "--config-file=" + base + "/bus.conf", "--", "/bin/sh", "-c",
       "printf zz | gnome-keyring-daemon --unlock --components=secrets "
       "--daemonize >/dev/null; exec \"$0\"",
       executable},
      nullptr);
  return app;
}

TEST(ApplicationWindow, OpensThePageAgainstTheServiceAndEndsWhenClosed) {
  if (!fs::exists(kService) || !fs::exists(kSeed))
    GTEST_SKIP() << "the reference service is not part of this tree yet: " << kService;

  char tmpl[] = "/tmp/zz-app-run-XXXXXX";
  const std::string base = mkdtemp(tmpl);
  XvfbServer xvfb;
  std::string why;
  ASSERT_TRUE(xvfb.start(why)) << why;

  int serviceOut = -1;
  const pid_t service =
      spawn({kService, "--listen", "127.0.0.1", "--port", "0", "--db", ":memory:", "--seed",
             std::string(ZZ_SOURCE_DIR) + "/testing/service/seed.json"},
            &serviceOut);
  ASSERT_GT(service, 0);
  const std::string serviceUrl = firstLine(serviceOut);
  ASSERT_EQ(serviceUrl.rfind("http://127.0.0.1:", 0), 0u) << serviceUrl;

  // A copy of the bundle whose "server.url" points at the service.
  const std::string bundle = base + "/bundle";
  fs::create_directories(bundle);
  fs::copy_file(std::string(ZZ_BUNDLE_DIR) + "/zezaduv58", bundle + "/zezaduv58");
  fs::create_directory_symlink(std::string(ZZ_BUNDLE_DIR) + "/resources", bundle + "/resources");
  std::ofstream(bundle + "/server.url") << serviceUrl << "api/desktop/\n";

  const pid_t app = startInPrivateSession(base, bundle + "/zezaduv58");
  ASSERT_GT(app, 0);

  // The page loaded through the private scheme and its first requests came
  // through the bridge to the service.
  const std::string calls = serviceUrl + "admin/calls?path=announcement*";
  EXPECT_TRUE(
      waitFor([&] { return httpGet(calls).find("announcement") != std::string::npos; }, 60000ms))
      << httpGet(serviceUrl + "admin/calls");

  unsigned long window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x11probe::findWindow("Zezaduv58")) != 0; }, 60000ms));
  // Below the menu bar the page has painted more than a plain background.
  const std::string shot = std::string(ZZ_BINARY_DIR) + "/window-application.png";
  EXPECT_TRUE(waitFor([&] { return x11probe::distinctColours(window, 40, shot) > 32; }, 60000ms));
  // The desktop entry's StartupWMClass names the window, so desktops put it
  // under the entry's icon.
  EXPECT_EQ(x11probe::windowClass(window), "zezaduv58.zezaduv58");
  std::ifstream entry(std::string(ZZ_SOURCE_DIR) +
                      "/packaging/linux/ru.zezaduv58.Zezaduv58.desktop");
  const std::string entryText{std::istreambuf_iterator<char>(entry), {}};
  EXPECT_NE(entryText.find("\nStartupWMClass=zezaduv58\n"), std::string::npos) << entryText;

  // Closing the window ends the process.
  ASSERT_TRUE(x11probe::requestClose(window));
  const int status = waitExit(app, 30000ms);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (status == -1) kill(app, SIGKILL), waitpid(app, nullptr, 0);

  kill(service, SIGTERM);
  waitpid(service, nullptr, 0);
  close(serviceOut);
  fs::remove_all(base);
}

// Closing the window ends the tools the application runs: here the Apple
// ID check of start-up, which hangs.
TEST(ApplicationWindow, ClosingEndsAHangingTool) {
  char tmpl[] = "/tmp/zz-app-close-XXXXXX";
  const std::string base = mkdtemp(tmpl);
  XvfbServer xvfb;
  std::string why;
  ASSERT_TRUE(xvfb.start(why)) << why;

  const std::string bundle = base + "/bundle";
  fs::create_directories(bundle + "/resources/tools");
  fs::copy_file(std::string(ZZ_BUNDLE_DIR) + "/zezaduv58", bundle + "/zezaduv58");
  fs::create_directory_symlink(std::string(ZZ_BUNDLE_DIR) + "/resources/renderer",
                               bundle + "/resources/renderer");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, bundle + "/resources/tools/" + name);
  // Nothing listens there: no request leaves the machine.
  std::ofstream(bundle + "/server.url") << "http://127.0.0.1:9/api/desktop/\n";
  std::ofstream(base + "/scenario.json") << R"({"info": "hang"})";
  setenv("IPATOOL_SIM_SCENARIO", (base + "/scenario.json").c_str(), 1);

  const pid_t app = startInPrivateSession(base, bundle + "/zezaduv58");
  ASSERT_GT(app, 0);
  auto checkTools = [&] { return processesRunning(base, {"auth", "info"}); };
  EXPECT_TRUE(waitFor([&] { return checkTools() > 0; }, 60000ms));
  unsigned long window = 0;
  EXPECT_TRUE(waitFor([&] { return (window = x11probe::findWindow("Zezaduv58")) != 0; }, 60000ms));

  if (window) {
    ASSERT_TRUE(x11probe::requestClose(window));
    const auto asked = std::chrono::steady_clock::now();
    // Ended at once; the margin is for a loaded machine. An orphan would
    // hang on for minutes.
    while (checkTools() > 0 && std::chrono::steady_clock::now() - asked < 5000ms)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(checkTools(), 0) << "still running 5 s after the window closed";
  }
  const int status = waitExit(app, 30000ms);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (status == -1) kill(app, SIGKILL), waitpid(app, nullptr, 0);
  unsetenv("IPATOOL_SIM_SCENARIO");
  fs::remove_all(base);
}

}  // namespace
