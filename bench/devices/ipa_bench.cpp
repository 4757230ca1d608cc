// Side-by-side timings for bench/devices/run.sh.
//   zz_bench_ipa read <ipa> <n>            n calls of readIpa in this process
//   zz_bench_ipa spawn <n> <program> args  n runs of a program, its output
//                                          read to the end
// The timing modes print the seconds of one call or run (the mean of n).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/ipa_reader.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// posix_spawn with standard output and error on a pipe that is read to its
// end, then waitpid: what any caller of a command-line reader pays.
bool spawnOnce(char** argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  char buffer[65536];
  size_t total = 0;
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && total > 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: zz_bench_ipa read <ipa> <n> | "
               "spawn <n> <program> [args...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const auto start = Clock::now();
  int n = 0;
  if (mode == "read" && argc == 4) {
    n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      const IpaInfo info = readIpa(argv[2]);
      if (!info.ok || info.bundleId != "com.example.demo") {
        std::fprintf(stderr, "readIpa failed: %s\n", info.error.c_str());
        return 1;
      }
    }
  } else if (mode == "spawn" && argc >= 4) {
    n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i)
      if (!spawnOnce(argv + 3)) {
        std::fprintf(stderr, "%s failed\n", argv[3]);
        return 1;
      }
  } else {
    return usage();
  }
  if (n <= 0) return usage();
  std::printf("%.6f\n", secondsSince(start) / n);
  return 0;
}
