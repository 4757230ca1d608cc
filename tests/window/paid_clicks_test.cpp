// Paid buttons clicked the way hurried users click them: each paid action is
// charged once, and the screen tells one story.
#include <gtest/gtest.h>

#include "tests/window/real_window.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string shotsFor(const char* test) {
  return std::string(ZZ_BINARY_DIR) + "/window-e2e/" + test;
}

TEST(RealWindow, DoubleClickOnInstallPaysOnce) {
  RealWindow w(shotsFor("DoubleClickOnInstall"));
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.download("1000000001")) << w.why();

  const std::string install = w.button("Установить");
  ASSERT_FALSE(install.empty()) << w.screenText();
  ASSERT_TRUE(w.driver().doubleClick(install)) << w.driver().lastError();
  EXPECT_TRUE(w.waitForText("Приложение установлено", 180s)) << w.screenText();
  EXPECT_TRUE(w.waitForText("Разрешите запуск на iPhone")) << w.screenText();
  ASSERT_TRUE(w.clickButton("Готово")) << w.why();
  // Idle again: the next install is offered, nothing else runs.
  ASSERT_FALSE(w.button("Установить ещё раз").empty()) << w.screenText();
  w.shot("installed-after-double-click");
  const std::string shown = w.screenText();
  EXPECT_EQ(shown.find("Дождитесь окончания текущей операции"), std::string::npos) << shown;
  EXPECT_NE(shown.find("на балансе 450 ₽"), std::string::npos) << shown;

  const json installs = w.ledgerEntries("install");
  ASSERT_EQ(installs.size(), 1u) << w.ledger().dump(1);
  EXPECT_EQ(installs[0].value("state", ""), "completed");
  EXPECT_EQ(w.ledger().value("balance", 0), 450);
}

}  // namespace
