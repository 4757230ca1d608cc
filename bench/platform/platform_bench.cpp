// Side-by-side timings for bench/platform/run.sh. Each mode prints the
// elapsed seconds of one measured run on standard output.
//   zz_bench_platform sha256 <file>           sha256File
//   zz_bench_platform spawn <runner|bare> <n> n runs of /bin/true
//   zz_bench_platform spawn both <n>          n runs each, one of the runner
//                                             then one bare, in turn; prints
//                                             both totals
//   zz_bench_platform capture <runner|bare> <bytes>
//                                             one child writing <bytes>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bare_spawn.h"
#include "platform/digests.h"
#include "platform/process_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int bareRun(const char* program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return bareSpawn(argv.data());
}

int usage() {
  std::fprintf(stderr,
               "usage: zz_bench_platform sha256 <file> | spawn <runner|bare|both> <n> | "
               "capture <runner|bare> <bytes>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const auto start = Clock::now();
  if (mode == "sha256") {
    const std::string digest = sha256File(argv[2]);
    std::fprintf(stderr, "%s\n", digest.c_str());
  } else if (mode == "spawn" && argc == 4 && std::string(argv[2]) == "both") {
    // Taking turns run by run spreads the load of a busy machine evenly
    // over both sides.
    const int n = std::atoi(argv[3]);
    double runnerSeconds = 0, bareSeconds = 0;
    for (int i = 0; i < n; ++i) {
      auto t = Clock::now();
      if (runProcess("/bin/true", {}).exitCode != 0) return 1;
      runnerSeconds += secondsSince(t);
      t = Clock::now();
      if (bareRun("/bin/true", {}) != 0) return 1;
      bareSeconds += secondsSince(t);
    }
    std::printf("%.4f %.4f\n", runnerSeconds, bareSeconds);
    return 0;
  } else if (mode == "spawn" && argc == 4) {
    const bool runner = std::string(argv[2]) == "runner";
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      if (runner) {
        if (runProcess("/bin/true", {}).exitCode != 0) return 1;
      } else if (bareRun("/bin/true", {}) != 0) {
        return 1;
      }
    }
  } else if (mode == "capture" && argc == 4) {
    const bool runner = std::string(argv[2]) == "runner";
    const std::vector<std::string> args = {"-c", argv[3], "/dev/zero"};
    if (runner) {
      if (runProcess("/usr/bin/head", args).exitCode != 0) return 1;
    } else if (bareRun("/usr/bin/head", args) != 0) {
      return 1;
    }
  } else {
    return usage();
  }
  std::printf("%.4f\n", secondsSince(start));
  return 0;
}
