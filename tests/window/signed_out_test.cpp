// After signing out of the service, no screen keeps the account's figures:
// the sidebar, the cabinet and the account screen all read "signed out".
#include <gtest/gtest.h>

#include "tests/window/real_window.h"

using namespace std::chrono_literals;

namespace {

// Walks the user path to a saved file so the cabinet holds something that sign-out must hide. Each
// step asserts, so later checks never run against a half-finished state.
TEST(RealWindow, SigningOutLeavesNoFigureOfTheAccount) {
  RealWindow w(std::string(ZZ_BINARY_DIR) + "/window-e2e/SignedOut");
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.download("1000000001")) << w.why();
  ASSERT_TRUE(w.clickButton("Сохранить в кабинет")) << w.why();
  // Saving gets 180 seconds, twice the default limit.
  EXPECT_TRUE(w.waitForText("файл сохранён в вашем кабинете", 180s)) << w.screenText();
  ASSERT_TRUE(w.openSection("Мои IPA-файлы"));
  EXPECT_TRUE(w.waitForText("Мои IPA-файлы\n1 файл")) << w.screenText();
  w.shot("signed-in-cabinet");

  ASSERT_TRUE(w.openSection("Аккаунт"));
  ASSERT_TRUE(w.clickButton("Выйти")) << w.why();
  ASSERT_TRUE(w.waitForText("Выйти из аккаунта Zezaduv58?")) << w.screenText();
  // Scoped to the dialog so it cannot match the account screen's button with the same label.
  const std::string confirm =
      w.driver().find("//dialog//button[normalize-space(.)='Выйти']");
  ASSERT_FALSE(confirm.empty()) << w.screenText();
  ASSERT_TRUE(w.driver().click(confirm)) << w.driver().lastError();
  EXPECT_TRUE(w.waitForText("Вход в аккаунт Zezaduv58")) << w.screenText();
  EXPECT_TRUE(w.waitForText("Аккаунт\nВойдите в аккаунт")) << w.screenText();
  // Waiting rather than checking once allows for screens still updating after the sign-in prompt
  // appears.
  EXPECT_TRUE(w.waitForNoText("1 файл")) << w.screenText();
  EXPECT_TRUE(w.waitForNoText("470 ₽")) << w.screenText();
  w.shot("signed-out");

  ASSERT_TRUE(w.openSection("Мои IPA-файлы"));
  EXPECT_TRUE(w.waitForText("Войдите в аккаунт Zezaduv58, чтобы увидеть сохранённые файлы."))
      << w.screenText();
  // The saved file's entry must be gone, not just the count.
  EXPECT_TRUE(w.waitForNoText("Демо-приложение\nВерсия")) << w.screenText();
  w.shot("signed-out-cabinet");
}

}  // namespace
