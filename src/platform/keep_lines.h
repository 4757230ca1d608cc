#pragma once

#include <functional>
#include <string>
#include <string_view>

// The lines of text for which keep answers true, each ending in a line feed
// (a last line without one gains it). Used to drop a tool's noise lines
// before its output is read.
std::string keepLines(std::string_view text, const std::function<bool(std::string_view)>& keep);
