#pragma once

#include <string_view>

#include "platform/json.h"

// Deeper nesting than any real message, file or tool reply has; a value
// nested deeper than this overflows the stack when it is copied or
// serialised, so it is refused where it comes in.
inline constexpr int kJsonDepthLimit = 128;

// The one parse of JSON text that comes from outside (the page, the server,
// the lookup service, tools, files). Like JSON::parse without exceptions: a
// discarded value when the text is not JSON, and also when its arrays and
// objects nest deeper than kJsonDepthLimit. Never throws.
JSON parseJson(std::string_view text);

// True when arrays and objects in text (outside strings) open more than
// limit levels deep. Looks only at brackets, so it answers for any text.
bool jsonNestsDeeperThan(std::string_view text, int limit);
