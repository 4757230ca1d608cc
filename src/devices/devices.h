#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Access to connected iPhones through the device tools.
class Devices {
 public:
  void setToolDirs(std::vector<std::string> dirs) { toolDirs_ = std::move(dirs); }
  void setGoIos(std::string path) { goIos_ = std::move(path); }
  // go-ios is usable: its file is there and larger than 1 MiB.
  bool goIosReady() const {
    std::error_code ec;
    return !goIos_.empty() && std::filesystem::is_regular_file(goIos_, ec) &&
           std::filesystem::file_size(goIos_, ec) > 1048576;
  }

 private:
  std::vector<std::string> toolDirs_;
  std::string goIos_;
};
