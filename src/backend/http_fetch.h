#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "backend/http_response.h"

class Sha256Stream;

// Streams one GET download into path, which must end up exactly
// expectedSize bytes long. onProgress receives the size of each block
// written; shouldCancel is polled during the transfer. On failure returns
// false with a short Russian reason and leaves no file behind. When digest
// is given, every byte written is added to it as it arrives, so the file
// need not be read a second time to be checked.
bool httpFetchToFile(const std::string& url, const HttpHeaders& headers, const std::string& path,
                     uint64_t expectedSize, const std::function<void(uint64_t)>& onProgress,
                     const std::function<bool()>& shouldCancel, std::string& error,
                     Sha256Stream* digest = nullptr);
