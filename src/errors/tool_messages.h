#pragma once

#include <string>

// Russian user-facing sentences for failed tool runs. Pure; never throw.

// Russian text for Apple's own English customer message; empty when there is
// no translation. Russian input is returned unchanged.
std::string translateAppleMessage(const std::string& text);

// Message for a failed download, install or profile install; fallback is
// the caller's own text for output that no rule recognises.
std::string friendlyToolError(const std::string& output, const std::string& fallback);

// Message for a tool that crashed (Go panic or fatal error).
std::string crashMessage(const std::string& output);

// Message for a failed Apple ID sign-in run.
std::string friendlyLoginError(const std::string& output);

// Message for a failed sign-in step that carried a two-factor code.
std::string friendlyCodeError(const std::string& output);
