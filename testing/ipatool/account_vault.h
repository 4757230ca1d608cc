#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The keyring's file backend: the account item in "<dir>/account",
// encrypted under the keychain passphrase (the real one writes a JOSE
// PBES2/A256GCM token; here AES-256-GCM with a PBKDF2-SHA256 key).
enum class VaultRead { Missing, Ok, DecryptFailed };

struct VaultResult {
  VaultRead status = VaultRead::Missing;
  nlohmann::json account;
};

VaultResult readAccount(const std::string& configDir, const std::string& passphrase);
bool writeAccount(const std::string& configDir, const std::string& passphrase,
                  const nlohmann::json& account);
// false with Go's os.Remove text when there is no file to remove.
bool removeAccount(const std::string& configDir, std::string& error);
