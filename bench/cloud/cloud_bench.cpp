// The cloud cabinet flows of the model, timed one at a time.
//   zz_bench_cloud save <config dir> <token> <ipa>      saves the file to the cabinet
//   zz_bench_cloud fetch <config dir> <token> <id> <path> buys one verified fetch
// The config dir holds "server.url". Each prints "seconds=<s> peak_rss_kib=<k>"
// and exits 1 when the flow did not succeed.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "apple/toolchain.h"
#include "backend/backend.h"
#include "backend/store.h"
#include "devices/devices.h"
#include "model/model.h"

namespace {

struct Graph {
  explicit Graph(const std::string& config, const std::string& token)
      : data(std::filesystem::temp_directory_path() /
             ("zz-bench-cloud-" + std::to_string(::getpid()))),
        store((std::filesystem::create_directories(data), data.string())),
        backend(store, config),
        toolchain(data.string(), data.string()),
        model(toolchain, backend, store, devices) {
    backend.saveToken(token);
  }
  ~Graph() { std::filesystem::remove_all(data); }

  std::filesystem::path data;
  Store store;
  Backend backend;
  Toolchain toolchain;
  Devices devices;
  Model model;
};

void report(double seconds) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f peak_rss_kib=%ld\n", seconds, usage.ru_maxrss);
}

template <typename F>
double timed(F&& run) {
  const auto started = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

int save(Graph& g, const std::string& ipa) {
  g.model.set({{"downloadedIPA", ipa}, {"downloadedIdentifier", "686449807"}});
  const double seconds = timed([&] { g.model.saveIpaToCloud(); });
  const JSON activity = g.model.stateValue("activity");
  if (activity.value("kind", "") != "success") {
    std::cerr << "save failed: " << activity.value("message", "") << "\n";
    return 1;
  }
  report(seconds);
  return 0;
}

int fetch(Graph& g, const std::string& id, const std::string& path) {
  try {
    report(timed([&] { g.model.fetchPaidIpa(id, path, nullptr); }));
  } catch (const std::exception& e) {
    std::cerr << "fetch failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "save" && argc == 5) {
    Graph g(argv[2], argv[3]);
    return save(g, argv[4]);
  }
  if (mode == "fetch" && argc == 6) {
    Graph g(argv[2], argv[3]);
    return fetch(g, argv[4], argv[5]);
  }
  std::cerr << "usage: zz_bench_cloud save <config> <token> <ipa> | fetch <config> <token> <id> "
               "<path>\n";
  return 2;
}
