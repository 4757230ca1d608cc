#include "platform/data_folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/platform/temp_dir.h"

namespace {

using DataFolderLockTest = TempDirTest;

TEST_F(DataFolderLockTest, HeldForTheProcessAndRefusedToAnyOtherTaker) {
  const std::string folder = (dir_ / "vuzur").string();
  EXPECT_EQ(lockDataFolder(folder), "");
  std::ifstream in(folder + "/instance.lock");
  std::string pid;
  in >> pid;
  EXPECT_EQ(pid, std::to_string(::getpid()));

  // Another taker, in this process or another, is refused while it is held.
  EXPECT_EQ(lockDataFolder(folder),
            "Zezaduv58 уже запущен с папкой данных «" + folder + "» (процесс " + pid +
                "). Вторая копия не запускается, чтобы не списать оплату дважды: вернитесь в "
                "уже открытое окно или закройте его и запустите снова.");
  const std::string flock = "flock -n '" + folder + "/instance.lock' true";
  EXPECT_NE(std::system(flock.c_str()), 0);
  // Another folder is another lock.
  EXPECT_EQ(lockDataFolder((dir_ / "other").string()), "");
}

TEST_F(DataFolderLockTest, AFolderWithoutALockFileDoesNotStopTheStart) {
  // A link where the lock file belongs is not followed; the start goes on
  // (nothing is locked, nothing written through the link).
  const std::string folder = (dir_ / "vuzur").string();
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(dir_ / "elsewhere", folder + "/instance.lock");
  EXPECT_EQ(lockDataFolder(folder), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

}  // namespace
