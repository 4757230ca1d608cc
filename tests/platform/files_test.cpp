/*
 * Checks the file helpers in the scratch folder. The existence and size queries answer false or 0
 * instead of failing. `readBytes` returns empty for anything it cannot read whole, `writeBytes`
 * and `writeText` create folders and throw `AppError` on failure, `writeNewFile` creates only new
 * private files, and `removeFile` takes files and empty folders only.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "errors/app_error.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Files = TempDirTest;

// Masks off the file-type bits so the result compares directly with permission flags.
fs::perms permsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST_F(Files, ExistenceAndSize) {
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "12345";
  fs::create_symlink(file, dir_ / "link");
  EXPECT_TRUE(fileExists(file));
  // `fileExists` follows the symlink to its regular target, yet is false for the folder itself.
  EXPECT_TRUE(fileExists(dir_ / "link"));
  EXPECT_FALSE(fileExists(dir_));
  EXPECT_FALSE(fileExists(dir_ / "missing"));
  EXPECT_EQ(fileSizeOf(file), 5u);
  // A missing file has size 0 rather than raising an error.
  EXPECT_EQ(fileSizeOf(dir_ / "missing"), 0u);
}

TEST_F(Files, EnsureDirTellsWhetherItCreatedSomething) {
  EXPECT_TRUE(ensureDir(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  // The result is true only when something was created: an existing folder gives false, and so
  // does a path under a plain file.
  EXPECT_FALSE(ensureDir(dir_ / "a" / "b"));
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_FALSE(ensureDir(dir_ / "plain" / "sub"));
}

TEST_F(Files, ReadBytesRefusesWhatItCannotReadWhole) {
  std::ofstream(dir_ / "empty");
  std::ofstream(dir_ / "text", std::ios::binary) << std::string("a\0b\xff", 4);
  // Sparse: no half gigabyte is written, and none may be read.
  const fs::path huge = dir_ / "huge";
  // Extending with `ftruncate` makes the file one byte over `kReadBytesLimit` without writing
  // data.
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kReadBytesLimit + 1)), 0);
  ::close(fd);

  struct Case {
    fs::path path;
    Bytes bytes;
  };
  // A missing path, an empty file, a folder and an over-limit file all come back as empty bytes,
  // so callers cannot tell them apart by the result.
  const Case cases[] = {
      {dir_ / "missing", {}},
      {dir_ / "empty", {}},
      {dir_, {}},
      {huge, {}},
      {dir_ / "text", {'a', 0, 'b', 0xff}},
  };
  for (const auto& c : cases) EXPECT_EQ(readBytes(c.path), c.bytes) << c.path;
  EXPECT_EQ(readText(dir_ / "text"), std::string("a\0b\xff", 4));
}

TEST_F(Files, WriteBytesReplacesContentAndCreatesFolders) {
  const fs::path file = dir_ / "new" / "folder" / "data.bin";
  // The missing parent folders are created, and the shorter second write must truncate the longer
  // first content.
  writeText(file, "first, longer content");
  writeBytes(file, "second", 6);
  EXPECT_EQ(readText(file), "second");
  // New files get mode 0644.
  EXPECT_EQ(permsOf(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  // A null pointer with size 0 is allowed and empties the file.
  writeBytes(file, nullptr, 0);
  EXPECT_EQ(fileSizeOf(file), 0u);
}

TEST_F(Files, WriteBytesThrowsWhenItCannotWrite) {
  std::ofstream(dir_ / "plain") << "x";
  // The three targets fail in different ways: a parent that is a plain file, a target that is a
  // folder, and a path under a missing `/proc` entry. Each must raise the same message and kind.
  const fs::path targets[] = {dir_ / "plain" / "child", dir_, "/proc/zz-no-such/file"};
  for (const auto& target : targets) {
    try {
      writeText(target, "data");
      ADD_FAILURE() << "no error for " << target;
    } catch (const AppError& e) {
      EXPECT_STREQ(e.what(), "Не удалось записать файл.");
      EXPECT_EQ(e.kind, "error");
    }
  }
  // `/dev/full` opens but refuses the data, so this case fails at write time rather than at open;
  // it is skipped where the device is missing.
  if (fs::exists("/dev/full")) {
    EXPECT_THROW(writeText("/dev/full", "data"), AppError);
  }
}

TEST_F(Files, WriteNewFileNeverOverwrites) {
  const fs::path file = dir_ / "secret";
  EXPECT_TRUE(writeNewFile(file, "one", 3));
  // Files made by `writeNewFile` are readable and writable by the owner only.
  EXPECT_EQ(permsOf(file), fs::perms::owner_read | fs::perms::owner_write);
  // An existing file is refused and keeps its content.
  EXPECT_FALSE(writeNewFile(file, "two!", 4));
  EXPECT_EQ(readText(file), "one");
  EXPECT_FALSE(writeNewFile(dir_, "x", 1));
  // A missing parent is not created, unlike with `writeBytes`.
  EXPECT_FALSE(writeNewFile(dir_ / "missing-parent" / "f", "x", 1));
  EXPECT_FALSE(fs::exists(dir_ / "missing-parent"));
  // A null pointer with size 0 creates an empty file.
  EXPECT_TRUE(writeNewFile(dir_ / "empty", nullptr, 0));
  EXPECT_TRUE(fileExists(dir_ / "empty"));
  EXPECT_EQ(fileSizeOf(dir_ / "empty"), 0u);
}

TEST_F(Files, RemoveFileTakesFilesAndEmptyFolders) {
  std::ofstream(dir_ / "file") << "x";
  fs::create_directories(dir_ / "full" / "child");
  fs::create_directories(dir_ / "hollow");
  EXPECT_TRUE(removeFile(dir_ / "file"));
  EXPECT_TRUE(removeFile(dir_ / "hollow"));
  // A second removal fails because the file is gone.
  EXPECT_FALSE(removeFile(dir_ / "file"));
  // A folder with content is refused and keeps its child.
  EXPECT_FALSE(removeFile(dir_ / "full"));
  EXPECT_TRUE(fs::exists(dir_ / "full" / "child"));
}

}  // namespace
