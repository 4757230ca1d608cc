#pragma once

#include <string>

// The bullet used to mask secrets, and six of them.
inline constexpr const char* kMaskBullet = "\xE2\x80\xA2";
inline constexpr const char* kMask6 =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// sanitizeTerminalOutput, then masks e-mail addresses, key=value secrets,
// URL queries and long tokens. Never throws.
std::string sanitizeLog(const std::string& text);

// sanitizeTerminalOutput, then masks stand-alone six-digit numbers
// (two-factor codes). Never throws.
std::string redactText(const std::string& text);

// The single masking passes of sanitizeLog, in its order.
std::string maskEmails(const std::string& text);
std::string maskSecretValues(const std::string& text);
std::string maskUrlQueries(const std::string& text);
std::string maskLongTokens(const std::string& text);
