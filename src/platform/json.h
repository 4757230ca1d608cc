#pragma once

#include <nlohmann/json.hpp>

// The one JSON value type of the application: requests, replies, events,
// the state record and API bodies. Object keys serialise in byte order.
using JSON = nlohmann::json;
