#pragma once

#include <string>

#include "platform/json.h"

// Executes one request and sends exactly one reply through pushPage. Never
// lets an exception escape.
void handleRpc(const JSON& request);

// Executes one request and returns its one reply without sending it. Never
// lets an exception escape.
JSON rpcReply(const JSON& request);

// The failure reply to a request.
JSON rpcFailure(const JSON& request, const std::string& message, const std::string& kind);

// Whether the channel runs on a short-lived thread of its own instead of the
// worker.
bool rpcRunsDetached(const std::string& channel);

// The model's state value at key when it is a string, otherwise "".
std::string stateString(const std::string& key);

extern const char* const kAppVersion;
