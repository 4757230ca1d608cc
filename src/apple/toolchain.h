#pragma once

#include <string>

// Folders and paths of the external tools.
class Toolchain {
 public:
  Toolchain(std::string dataDir, std::string programDir)
      : dataDir_(std::move(dataDir)), programDir_(std::move(programDir)) {}
  std::string downloadsDir() const { return dataDir_ + "/Downloads"; }
  std::string goIosPath() const { return ""; }

 private:
  std::string dataDir_;
  std::string programDir_;
};
