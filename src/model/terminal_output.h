#pragma once

#include <string>

// Drops ANSI control sequences, turns "\r\n" and lone "\r" into "\n" and
// "\@" into "@". Works on bytes; never throws.
std::string sanitizeTerminalOutput(const std::string& text);
