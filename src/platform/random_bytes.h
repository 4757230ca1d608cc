#pragma once

#include <cstddef>

#include "platform/bytes.h"

// count bytes from the system's cryptographic generator; empty on failure.
Bytes randomBytes(size_t count);
