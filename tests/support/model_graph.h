#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "apple/toolchain.h"
#include "backend/backend.h"
#include "backend/store.h"
#include "devices/devices.h"
#include "model/model.h"
#include "platform/folders.h"

// The services a Model is built from, in a temporary data folder.
struct ModelGraph {
  // configDir is where the backend looks for "server.url".
  explicit ModelGraph(std::string dataDir = makeTempDir(), std::string configDir = executableDir())
      : data(std::move(dataDir)),
        store(data),
        backend(store, std::move(configDir)),
        toolchain(data, data),
        model(toolchain, backend, store, devices) {
    devices.setGoIosHome(data + "/go-ios");
  }

  static std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zz-model-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string("/tmp");
  }

  std::string data;
  Store store;
  Backend backend;
  Toolchain toolchain;
  Devices devices;
  Model model;
};
