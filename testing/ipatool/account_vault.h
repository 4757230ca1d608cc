#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The signed-in account kept in the config folder, encrypted under the
// keychain passphrase (AES-256-GCM, key from PBKDF2-SHA256).
enum class VaultRead { Missing, Ok, DecryptFailed };

struct VaultResult {
  VaultRead status = VaultRead::Missing;
  nlohmann::json account;
};

VaultResult readAccount(const std::string& configDir, const std::string& passphrase);
bool writeAccount(const std::string& configDir, const std::string& passphrase,
                  const nlohmann::json& account);
void removeAccount(const std::string& configDir);
