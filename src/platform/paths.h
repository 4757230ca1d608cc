#pragma once

#include <filesystem>
#include <string>

// Path text is UTF-8 bytes on this system; the conversions are byte copies.
std::string pathUtf8(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(const std::string& text);
