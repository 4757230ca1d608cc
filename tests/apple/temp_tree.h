/*
 * Gives a test its own scratch folder under the system temp directory and deletes it, with all its
 * contents, when the object is destroyed; write creates any missing parent folders and replaces
 * the file, and readAll yields a file's bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"

// A scratch folder removed at the end of the test.
struct TempTree {
  std::filesystem::path root;

  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zz-apple-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so the pattern string must be
    // writable.
    root = mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string path(const std::string& rel) const { return (root / rel).string(); }

  std::string write(const std::string& rel, const std::string& bytes) const {
    const auto p = root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p.string();
  }
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
