#pragma once

#include <string>

// Local persisted state in the data folder.
class Store {
 public:
  explicit Store(std::string dataDir) : dataDir_(std::move(dataDir)) {}
  const std::string& dataDir() const { return dataDir_; }

 private:
  std::string dataDir_;
};
