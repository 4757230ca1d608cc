#pragma once

// File, digest and secret functions this folder uses, gathered in one place
// while their shared versions are being built.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace interim {
std::string sha256File(const std::string& path);
std::string sha256Hex(const uint8_t* data, size_t size);
std::string newUuid();
std::vector<uint8_t> randomBytes(size_t count);
std::string base64Encode(const uint8_t* data, size_t size);
std::vector<uint8_t> readBytes(const std::string& path);
bool writeNewFile(const std::string& path, const uint8_t* data, size_t size);
std::vector<uint8_t> dpapiProtect(const std::string& plaintext);
std::string dpapiUnprotect(const uint8_t* data, size_t length);
}  // namespace interim

using interim::base64Encode;
using interim::dpapiProtect;
using interim::dpapiUnprotect;
using interim::newUuid;
using interim::randomBytes;
using interim::readBytes;
using interim::sha256File;
using interim::sha256Hex;
using interim::writeNewFile;
