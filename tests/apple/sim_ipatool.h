#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "tests/apple/temp_tree.h"

// Points the application at the simulated ipatool and lets a test choose
// its outcomes and read back the command lines it received.
struct SimIpatool {
  explicit SimIpatool(const TempTree& tree)
      : scenarioPath(tree.path("scenario.json")),
        argsLog(tree.path("args.log")),
        toolsEnv("ROVIR_ADE_VAZUV_AZE", ZZ_SIM_IPATOOL_TOOLS_DIR),
        scenarioEnv("IPATOOL_SIM_SCENARIO", scenarioPath) {
    scenario(JSON::object());
  }

  void scenario(JSON s) {
    s["argsLog"] = argsLog;
    for (const char* counter : {".info.count", ".download.count"})
      std::remove((scenarioPath + counter).c_str());
    std::ofstream(scenarioPath, std::ios::trunc) << s.dump();
  }

  std::vector<JSON> commandLines() const {
    std::vector<JSON> out;
    std::ifstream in(argsLog);
    for (std::string line; std::getline(in, line);) out.push_back(JSON::parse(line));
    return out;
  }

  void clearCommandLines() const { std::ofstream(argsLog, std::ios::trunc); }

  std::string scenarioPath;
  std::string argsLog;
  ScopedEnv toolsEnv;
  ScopedEnv scenarioEnv;
};
