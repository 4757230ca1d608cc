/*
 * Converts between paths and UTF-8 text by copying the path's native bytes unchanged in each
 * direction.
 */
#include "platform/paths.h"

std::string pathUtf8(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path pathFromUtf8(const std::string& text) { return std::filesystem::path(text); }
