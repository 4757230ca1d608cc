// Side-by-side timings for bench/devices/run.sh.
//   zz_bench_ipa read <ipa> <n>            n calls of readIpa in this process
//   zz_bench_ipa spawn <n> <program> args  n runs of a program, its output
//                                          read to the end
// The timing modes print the seconds of one call or run (the mean of n).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bare_spawn.h"
#include "devices/ipa_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A run counts when the program exits 0 and printed the entry.
bool spawnOnce(char** argv) {
  size_t bytes = 0;
  return bareSpawn(argv, &bytes) == 0 && bytes > 0;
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
