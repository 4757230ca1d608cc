#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Lower-case hex digests.

std::string sha256Hex(const void* data, size_t size);

// SHA-1, SHA-256 or SHA-384 for a digestSize of 20, 32 or 48 bytes (half the
// length of the hex the caller expects); "" for any other size.
std::string digestHex(size_t digestSize, const void* data, size_t size);

// Streams the file through one 64 KiB buffer; "" when it cannot be opened.
std::string sha256File(const std::filesystem::path& path);
