// Simulated iPhone for tests and the demo: one program that answers as the
// device tool it is called by (go-ios `ios`, `idevice_id`, `ideviceinfo`,
// `ideviceinstaller`), over phones described by the JSON file named in
// ZZ_IPHONE_STATE.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "tools.h"

void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void printErrorLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int main(int argc, char** argv) {
  Invocation call;
  call.tool = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
  call.args.assign(argv + 1, argv + argc);
  call.state = PhoneState::load();
  call.state.logCall(call.tool, call.args);
  if (call.fault("hang"))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));

  if (call.tool == "ios") return runGoIos(call);
  if (call.tool == "idevice_id") return runIdeviceId(call);
  if (call.tool == "ideviceinfo") return runIdeviceInfo(call);
  if (call.tool == "ideviceinstaller") return runIdeviceInstaller(call);
  printErrorLine("zz_iphone_sim: call me as ios, idevice_id, ideviceinfo or ideviceinstaller");
  return 2;
}
