#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Random access to a block of bytes: an archive on disk, or in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `len` bytes at `offset`; false when they are not all
  // there or the read fails.
  virtual bool readAt(uint64_t offset, char* out, size_t len) = 0;
};

// Bytes held by the caller, who keeps them alive.
class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view data) : data_(data) {}
  uint64_t size() const override { return data_.size(); }
  bool readAt(uint64_t offset, char* out, size_t len) override;

 private:
  std::string_view data_;
};

// A regular file opened read-only; reads never move a shared position, so
// one object may serve reads in any order.
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(const std::string& path);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // False when the path could not be opened or is not a regular file.
  bool isOpen() const { return fd_ >= 0; }
  uint64_t size() const override { return size_; }
  bool readAt(uint64_t offset, char* out, size_t len) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};
