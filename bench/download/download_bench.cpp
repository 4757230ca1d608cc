// CPU the application itself spends while an App Store download runs:
//   zz_bench_download <package.ipa> <bytes per second>
// Starts the bundle headless against the simulated ipatool (handing out the
// given package at the given rate), a private keyring and the reference
// service's lookup path; signs in to the Apple ID, then times one
// "model:download". Prints "<wall seconds> <app CPU seconds> <tool CPU
// seconds>": the application's own user+system time during the download,
// and that of the ipatool it ran (reaped children), read from /proc.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service_fixture.h"
#include "tests/support/headless_session.h"
#include "tests/support/private_keyring.h"

namespace fs = std::filesystem;

namespace {

struct Cpu {
  double own = 0;       // utime + stime
  double children = 0;  // cutime + cstime
};

Cpu cpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which may hold spaces, in parentheses.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  double v[17] = {};
  for (int i = 3; i <= 17 && fields >> f; ++i) v[i - 1] = std::atof(f.c_str());
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {(v[13] + v[14]) / tick, (v[15] + v[16]) / tick};
}

JSON request(const std::string& channel, const JSON& args, long long id) {
  return {{"channel", channel}, {"args", args}, {"id", id}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zz_bench_download <package.ipa> <bytes per second>\n");
    return 2;
  }
  TempDir root;
  PrivateKeyring keyring;
  zztest::ServiceFixture service;

  const fs::path tools = fs::path(root.path()) / "bundle" / "resources" / "tools";
  fs::create_directories(tools);
  fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", fs::path(root.path()) / "bundle" / "zezaduv58");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, tools / name);
  const std::string scenario = root.path() + "/scenario.json";
  std::ofstream(scenario) << JSON({{"packageFile", fs::absolute(argv[1]).string()},
                                   {"bytesPerSecond", std::atoll(argv[2])}})
                                 .dump();

  HeadlessSession app(root.path() + "/bundle/zezaduv58", root.path(),
                      {{"XDG_DATA_HOME", root.path() + "/data"},
                       {"IPATOOL_SIM_SCENARIO", scenario},
                       {"ZEZADUV58_LOOKUP_URL", service.baseUrl() + "lookup"}});
  if (!app.started()) return 1;
  app.send(request("model:appleLogin", {"bench@example.com", "pw"}, 1));
  if (app.waitReply(1)["ok"] != true) {
    std::fprintf(stderr, "zz_bench_download: the Apple ID sign-in failed\n");
    return 1;
  }

  const Cpu before = cpuOf(app.pid());
  const auto start = std::chrono::steady_clock::now();
  app.send(request("model:download", {"686449807"}, 2));
  const JSON reply =
      app.waitFor([](const JSON& m) { return m.value("type", "") == "rpc" && m["id"] == 2; }, 0,
                  std::chrono::seconds(900));
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Cpu after = cpuOf(app.pid());
  if (reply.value("data", false) != true) {
    JSON last;
    for (const JSON& m : app.messages())
      if (m.value("type", "") == "event" && m.value("channel", "") == "state") last = m["data"];
    std::fprintf(stderr, "zz_bench_download: the download failed: %s\n%s\n",
                 last["activity"].dump().c_str(), last.value("downloadLog", "").c_str());
    return 1;
  }
  std::printf("%.3f %.3f %.3f\n", wall, after.own - before.own, after.children - before.children);
  app.finish();
  return 0;
}
