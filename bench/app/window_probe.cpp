// Starts a program that opens a window, and measures it as a user sees it:
// the time from start to the first painted frame of its window (more than a
// plain background below the top 40 pixels), the resident memory of the
// program and all its descendant processes (WebKit's) after a settling
// time, and the CPU they used over a further idle period.
//
//   zz_bench_window_probe TITLE SETTLE_S IDLE_S -- program args...
//
// Prints one line: first_frame_ms=… rss_kb=… cpu_percent=…
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/x11_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<int, int> parentsOfAll() {
  std::map<int, int> parents;
  for (int pid = 1; pid < 4194304; ++pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) continue;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    parents[pid] = ppid;
  }
  return parents;
}

// The program and every process below it.
std::vector<int> tree(int root) {
  const std::map<int, int> parents = parentsOfAll();
  std::set<int> in = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents)
      if (in.count(ppid) && !in.count(pid)) grew = in.insert(pid).second;
  }
  return {in.begin(), in.end()};
}

long statusKb(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// CPU ticks of a process; with its waited-for children (the tools the app
// ran and reaped) when withChildren.
long long ticks(int pid, bool withChildren) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::vector<std::string> f;
  while (rest >> field) f.push_back(field);
  // After ")": state(0) ppid(1) … utime(11) stime(12) cutime(13) cstime(14).
  if (f.size() < 15) return 0;
  long long t = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
  if (withChildren) t += std::atoll(f[13].c_str()) + std::atoll(f[14].c_str());
  return t;
}

long long treeTicks(int root) {
  long long sum = 0;
  for (int pid : tree(root)) sum += ticks(pid, true);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: %s TITLE SETTLE_S IDLE_S -- program args...\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  const int settle = std::atoi(argv[2]);
  const int idle = std::atoi(argv[3]);

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  setpgid(child, child);

  long firstFrameMs = -1;
  unsigned long window = 0;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    if (!window) window = x11probe::findWindow(title);
    if (window && x11probe::distinctColours(window, 40, "") > 32) {
      firstFrameMs = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::this_thread::sleep_until(start + std::chrono::seconds(settle));
  // What the window shows once settled, for a look when a number is odd.
  if (const char* shot = std::getenv("ZZ_PROBE_SHOT"); shot && window)
    x11probe::distinctColours(window, 0, shot);
  long rssKb = 0;
  for (int pid : tree(child)) rssKb += statusKb(pid, "VmRSS:");

  double cpuPercent = -1;
  if (idle > 0) {
    const long long before = treeTicks(child);
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const long long used = treeTicks(child) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    cpuPercent = 100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                 seconds;
  }

  kill(-child, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::printf("first_frame_ms=%ld rss_kb=%ld cpu_percent=%.2f\n", firstFrameMs, rssKb, cpuPercent);
  return firstFrameMs < 0 ? 1 : 0;
}
