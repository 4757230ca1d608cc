// Times every text helper on each megabyte of adversarial input (best of
// three) and writes each input to a folder, so that run.sh can time a
// reference tool on the very same bytes.
//   zz_bench_text_helpers <folder>
// Prints one line per helper: "helper <name> worst_ms=<ms> input=<name>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/errors/adversarial_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int index = 0;
  for (const adversarial::Input& input : adversarial::inputs())
    std::ofstream(folder / ("input-" + std::to_string(index++)), std::ios::binary) << input.text;

  size_t sink = 0;
  for (const adversarial::Helper& helper : adversarial::helpers()) {
    double worst = 0;
    const char* worstInput = "";
    for (const adversarial::Input& input : adversarial::inputs()) {
      double best = 1e300;
      for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sink += helper.run(input.text);
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
      }
      if (best > worst) {
        worst = best;
        worstInput = input.name;
      }
    }
    std::printf("helper %s worst_ms=%.1f input=%s\n", helper.name, worst, worstInput);
  }
  return sink == 0 ? 1 : 0;
}
