#pragma once

#include <string>
#include <vector>

// Access to connected iPhones through the device tools.
class Devices {
 public:
  void setToolDirs(std::vector<std::string> dirs) { toolDirs_ = std::move(dirs); }
  void setGoIos(std::string path) { goIos_ = std::move(path); }

 private:
  std::vector<std::string> toolDirs_;
  std::string goIos_;
};
