#pragma once

#include <string>
#include <vector>

#include "devices/devices.h"
#include "testing/iphone/sim_iphone.h"
#include "tests/devices/temp_folder.h"

// A Devices object pointed at the simulated iPhone's tools folder only, so
// that no tool of the machine itself takes part.
struct SimDevices {
  SimDevices() : sim(tmp.path()) { aim(devices); }

  void aim(Devices& d) const {
    d.setToolDirs({sim.toolsDir().string()});
    d.setGoIos(sim.goIosPath().string());
    d.setGoIosHome((tmp.path() / "go-ios").string());
  }

  // The argument lists of one tool's calls, in order.
  std::vector<std::vector<std::string>> argsOf(const std::string& tool) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : sim.calls(tool)) out.push_back(call["args"]);
    return out;
  }

  TempFolder tmp;
  zztest::SimIphone sim;
  Devices devices;
};

inline const std::string kPhoneA = "00008101-000A1B2C3D4E5F60";
inline const std::string kPhoneB = "0123456789abcdef0123456789abcdef01234567";
