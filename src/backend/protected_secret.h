#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 256-bit master key kept as one Secret Service item in the default
// collection, never in a file. Empty when there is none and create is false,
// or when the keyring is absent, locked or refuses. An item of the wrong
// length counts as absent (with create it is replaced by a new key).
std::vector<uint8_t> keychainMasterKey(bool create);

// Encrypts plaintext under the master key into a blob: "QMK1", a fresh
// 16-byte IV, then the AES-256-CBC ciphertext with PKCS#7 padding. Throws
// AppError when the keyring or the cipher fails.
std::vector<uint8_t> dpapiProtect(const std::string& plaintext);

// Reads a blob made by dpapiProtect. Never creates a key; every failure
// (foreign or damaged blob, missing key) throws the same AppError.
std::string dpapiUnprotect(const uint8_t* data, size_t length);
inline std::string dpapiUnprotect(const std::vector<uint8_t>& blob) {
  return dpapiUnprotect(blob.data(), blob.size());
}
