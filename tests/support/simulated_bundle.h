#pragma once

#include <filesystem>
#include <string>

#include "testing/iphone/sim_iphone.h"

// A copy of the bundle under root whose tools folder holds the simulated
// ipatool (so that preparation gets the tools ready) and the simulated
// device tools; returns the copied executable. The test target defines
// ZZ_SIM_IPATOOL_TOOLS_DIR and ZZ_SIM_IPHONE_TOOLS_DIR.
inline std::string simulatedBundle(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path tools = root / "bundle" / "resources" / "tools";
  fs::create_directories(tools);
  fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", root / "bundle" / "zezaduv58");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, tools / name);
  for (const char* name : zztest::SimIphone::kTools)
    fs::copy_file(fs::path(ZZ_SIM_IPHONE_TOOLS_DIR) / name, tools / name);
  return (root / "bundle" / "zezaduv58").string();
}
