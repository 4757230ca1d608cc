// One process per data folder: a second start on the same folder is refused
// before it reads or writes anything there (its start-up settlement pass
// would refund the first one's running reservation); other folders run side
// by side.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/headless_session.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kApp = ZZ_BUNDLE_DIR "/zezaduv58";

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A headless run on the data folder under data/, its standard error in
// work/stderr.
std::unique_ptr<HeadlessSession> startOn(const std::string& data, const std::string& work) {
  std::filesystem::create_directories(work);
  return std::make_unique<HeadlessSession>(
      kApp, work, std::map<std::string, std::string>{{"XDG_DATA_HOME", data}});
}

bool answers(HeadlessSession& session, long long id) {
  session.send({{"channel", "app:version"}, {"id", id}});
  return session.waitReply(id).value("ok", false);
}

TEST(SingleInstance, ASecondProcessOnTheSameDataFolderIsRefused) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  auto first = startOn(data, dir.path() + "/first");
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(answers(*first, 1));

  auto second = startOn(data, dir.path() + "/second");
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->finish(), 2);
  EXPECT_TRUE(second->messages().empty()) << "it published nothing";
  const std::string why = readAll(dir.path() + "/second/stderr");
  EXPECT_NE(why.find("Zezaduv58 уже запущен с папкой данных «" + data + "/vuzur» (процесс " +
                     std::to_string(first->pid()) + ")"),
            std::string::npos)
      << why;

  // The first goes on; once it has ended, the folder is free again.
  EXPECT_TRUE(answers(*first, 2));
  EXPECT_EQ(first->finish(), 0);
  auto third = startOn(data, dir.path() + "/third");
  EXPECT_TRUE(answers(*third, 3));
  EXPECT_EQ(third->finish(), 0);
}

TEST(SingleInstance, AKilledProcessLeavesTheFolderFree) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  auto first = startOn(data, dir.path() + "/first");
  ASSERT_TRUE(answers(*first, 1));
  first->signal(SIGKILL);
  first->finish();
  auto next = startOn(data, dir.path() + "/next");
  EXPECT_TRUE(answers(*next, 2));
  EXPECT_EQ(next->finish(), 0);
}

TEST(SingleInstance, ProcessesOnDifferentDataFoldersRunSideBySide) {
  TempDir dir;
  auto one = startOn(dir.path() + "/one", dir.path() + "/w1");
  auto two = startOn(dir.path() + "/two", dir.path() + "/w2");
  EXPECT_TRUE(answers(*one, 1));
  EXPECT_TRUE(answers(*two, 2));
  EXPECT_EQ(one->finish(), 0);
  EXPECT_EQ(two->finish(), 0);
}

}  // namespace
