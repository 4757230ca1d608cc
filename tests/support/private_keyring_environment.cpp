#include <gtest/gtest.h>

#include <memory>

#include "tests/support/private_keyring.h"

namespace {

// One private keyring for every test of the program that links this file.
// The bus address goes into the environment, so the application processes
// a test starts find the same keyring.
class PrivateKeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { keyring_ = std::make_unique<PrivateKeyring>(); }
  void TearDown() override { keyring_.reset(); }

 private:
  std::unique_ptr<PrivateKeyring> keyring_;
};

[[maybe_unused]] ::testing::Environment* const kKeyring =
    ::testing::AddGlobalTestEnvironment(new PrivateKeyringEnvironment);

}  // namespace
