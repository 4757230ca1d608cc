/*
 * Checks the durable write helpers against a scratch folder that each test gets from the fixture.
 * `writeFileDurably` must replace content and mode, fail without leaving extra entries, and keep
 * every concurrent write whole. `removeDurableLeftovers` must delete only regular files whose
 * names fit its leftover pattern, and `syncFolder` must need an existing folder.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using DurableFile = TempDirTest;

// A file that cannot be opened reads as an empty string, so a missing file and an empty file look
// alike here.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The result of `stat` is ignored; the zero-initialised struct makes a missing file report mode 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Keeps only the permission bits, dropping the file type, so the value compares directly with
  // 0600 or 0644.
  return st.st_mode & 0777;
}

TEST_F(DurableFile, ReplacesTheContentWithTheGivenModeAndLeavesNothingBeside) {
  const fs::path file = dir_ / "meta.json";
  std::ofstream(file) << "old content that is longer";
  ASSERT_TRUE(writeFileDurably(file, "new", 0600));
  EXPECT_EQ(contentOf(file), "new");
  EXPECT_EQ(modeOf(file), 0600u);
  // Empty content must still replace the file, and the mode changes from 0600 to 0644 on the same
  // path.
  ASSERT_TRUE(writeFileDurably(file, "", 0644));
  EXPECT_EQ(contentOf(file), "");
  EXPECT_EQ(modeOf(file), 0644u);
  // Exactly one entry, the target itself, proves that no temporary file was left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(DurableFile, FailureKeepsTheOldContentAndRemovesTheTemporaryFile) {
  // The parent folder is missing, so not even the temporary file can be created.
  EXPECT_FALSE(writeFileDurably(dir_ / "missing-folder" / "f", "x", 0644));
  const fs::path folderInTheWay = dir_ / "f";
  fs::create_directories(folderInTheWay / "inside");
  // The target path is a folder, so the final step cannot replace it, and the folder with its
  // child must survive.
  EXPECT_FALSE(writeFileDurably(folderInTheWay, "x", 0644));
  EXPECT_TRUE(fs::is_directory(folderInTheWay / "inside"));
  // The only entry left is the folder `f`, so the temporary file made for the failed attempt was
  // removed.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

// Several writers at once: every write succeeds and the file always holds
// one writer's whole content.
TEST_F(DurableFile, ConcurrentWritersEachSucceedAndNoneIsCut) {
  const fs::path file = dir_ / "shared";
  // The two contents have different lengths, so a torn or mixed write would show up as some other
  // size in the failure message.
  const std::string a(4096, 'a'), b(8192, 'b');
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        if (!writeFileDurably(file, t % 2 ? a : b, 0644)) ++failures;
    });
  for (int i = 0; i < 100; ++i) {
    // Before the first write lands the file does not exist and reads as empty, which is why empty
    // is accepted.
    const std::string seen = contentOf(file);
    EXPECT_TRUE(seen.empty() || seen == a || seen == b) << seen.size();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const std::string last = contentOf(file);
  EXPECT_TRUE(last == a || last == b);
}

// A run killed between the temporary file and the rename leaves the first
// behind; the next start, holding the folder alone, removes only such files.
TEST_F(DurableFile, LeftoversOfCutWritesGoAndNothingElse) {
  // Leftovers have a non-empty base name, then a dot, exactly six letters or digits, and `.tmp`.
  const std::vector<std::string> leftovers = {"pending-settlements.json.a1B2c3.tmp",
                                              "meta.json.ZZZZZZ.tmp"};
  // Each kept name misses the pattern in one way: no `.tmp`, a middle part of three characters, an
  // empty base, a hyphen among the six characters, or no middle part at all.
  const std::vector<std::string> kept = {"meta.json",   "app.ipa.tmp",          "x.abc.tmp",
                                         ".a1B2c3.tmp", "meta.json.a1-2c3.tmp", "meta.json.a1B2c3",
                                         "notes.tmp"};
  for (const auto& name : leftovers) std::ofstream(dir_ / name) << "cut";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "keep";
  // A folder and a symlink with leftover-shaped names must be left alone, because only regular
  // files are removed.
  fs::create_directory(dir_ / "folder.a1B2c3.tmp");
  fs::create_symlink(dir_ / "meta.json", dir_ / "link.a1B2c3.tmp");

  EXPECT_EQ(removeDurableLeftovers(dir_), 2);
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.a1B2c3.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.a1B2c3.tmp"));
  // A missing folder is not an error; nothing is removed and the count is 0.
  EXPECT_EQ(removeDurableLeftovers(dir_ / "missing"), 0);
}

TEST_F(DurableFile, SyncFolderNeedsAFolder) {
  EXPECT_TRUE(syncFolder(dir_));
  EXPECT_FALSE(syncFolder(dir_ / "missing"));
}

}  // namespace
