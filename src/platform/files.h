#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/bytes.h"

// Whole-file reads are refused above this size.
constexpr uint64_t kReadBytesLimit = 536870912;  // 512 MiB

// Creates the folder and its missing parents. True only when something was
// created: an existing folder and a failure both give false. Never throws.
bool ensureDir(const std::filesystem::path& path);

// True only for a regular file (links followed); false on any error.
bool fileExists(const std::filesystem::path& path);

// The file's size in bytes; 0 on any error.
uint64_t fileSizeOf(const std::filesystem::path& path);

// The whole file; empty when it is missing, unreadable, read short or larger
// than kReadBytesLimit.
Bytes readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

// Replaces the file's content in place (not atomically), creating the
// parent folders and the file (0644) as needed. Throws AppError
// "Не удалось записать файл." when it cannot open or fully write the file.
void writeBytes(const std::filesystem::path& path, const void* data, size_t size);
void writeText(const std::filesystem::path& path, const std::string& text);

// Creates a new file (0600) exclusively and writes data; false when anything
// exists at path, the parent is missing, or the write fails (the partial
// file is removed). Never overwrites.
bool writeNewFile(const std::filesystem::path& path, const void* data, size_t size);

// Removes a file or an empty folder; true when something was removed.
bool removeFile(const std::filesystem::path& path);
