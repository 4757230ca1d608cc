#pragma once

// The shared file, digest and identifier functions this folder uses, and
// the protection of the storage key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "platform/random_bytes.h"
#include "platform/uuid.h"

namespace interim {
std::vector<uint8_t> dpapiProtect(const std::string& plaintext);
std::string dpapiUnprotect(const uint8_t* data, size_t length);
}  // namespace interim

using interim::dpapiProtect;
using interim::dpapiUnprotect;
