#pragma once

#include <filesystem>
#include <string>

#include "tests/apple/temp_tree.h"

// A copy of the bundle whose tools folder holds the simulated ipatool
// (start-up points the tools variable at the bundle's own folder).
inline std::string simIpatoolBundle(const TempTree& tree) {
  namespace fs = std::filesystem;
  const fs::path bundle = tree.root / "bundle";
  fs::create_directories(bundle / "resources" / "tools");
  fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", bundle / "zezaduv58");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, bundle / "resources" / "tools" / name);
  return (bundle / "zezaduv58").string();
}
