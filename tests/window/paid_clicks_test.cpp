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

// The app reached the phone but the service failed its confirmation: the
// screen says installed, offers no second paid install, and the payment is
// confirmed later without the user doing anything.
TEST(RealWindow, InstallWhoseConfirmationFailedReadsAsInstalledAndSettlesLater) {
  RealWindow w(shotsFor("ConfirmationFailed"));
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.download("1000000001")) << w.why();

  ASSERT_TRUE(w.armFault({{"path", "consume/complete/"},
                          {"count", 1000},
                          {"status", 503},
                          {"body", "<html>Service Unavailable</html>"},
                          {"content_type", "text/html"}}));
  ASSERT_TRUE(w.clickButton("Установить")) << w.why();
  EXPECT_TRUE(w.waitForText("Оплата будет подтверждена автоматически", 180s)) << w.screenText();
  EXPECT_TRUE(w.waitForText("Приложение установлено")) << w.screenText();
  EXPECT_FALSE(w.button("Другое приложение").empty()) << w.screenText();
  EXPECT_NE(w.screenText().find("Подтверждение установки ожидает связи с сервером"),
            std::string::npos)
      << w.screenText();
  w.shot("installed-payment-pending");
  const json reserved = w.ledgerEntries("install");
  ASSERT_EQ(reserved.size(), 1u) << w.ledger().dump(1);
  EXPECT_EQ(reserved[0].value("state", ""), "reserved");

  // The service answers again; the journal confirms the install by itself.
  ASSERT_TRUE(w.clearFaults());
  EXPECT_TRUE(w.waitForLedger(
      [](const json& l) {
        const auto& e = l.value("entries", json::array());
        return e.size() == 1 && e[0].value("state", "") == "completed" &&
               l.value("balance", 0) == 450;
      },
      300s))
      << w.ledger().dump(1);
  EXPECT_TRUE(w.waitForNoText("ожидает связи с сервером")) << w.screenText();
  EXPECT_TRUE(w.waitForText("на балансе 450 ₽")) << w.screenText();
  w.shot("payment-confirmed");
}

// The balance was spent elsewhere after the window last showed it: the
// service refuses the install, and the screen shows the real balance with
// the way to top it up, never the stale one.
TEST(RealWindow, RefusedForWantOfMoneyShowsTheRealBalance) {
  RealWindow w(shotsFor("InsufficientFunds"));
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.download("1000000001")) << w.why();
  EXPECT_TRUE(w.waitForText("на балансе 500 ₽")) << w.screenText();

  ASSERT_TRUE(w.credit(-480));
  ASSERT_TRUE(w.clickButton("Установить")) << w.why();
  EXPECT_TRUE(w.waitForText("Недостаточно средств", 180s)) << w.screenText();
  EXPECT_TRUE(w.waitForText("На балансе 20 ₽, а установка стоит 50 ₽."))
      << w.screenText();
  EXPECT_TRUE(w.waitForText("на балансе 20 ₽")) << w.screenText();
  EXPECT_TRUE(w.waitForNoText("500 ₽")) << w.screenText();
  EXPECT_FALSE(w.button("Пополнить").empty()) << w.screenText();
  w.shot("insufficient-funds");
  EXPECT_TRUE(w.ledgerEntries("install").empty()) << w.ledger().dump(1);
  EXPECT_EQ(w.ledger().value("balance", 0), 20);
}

// A fetch from the cabinet for the iPhone that the service cuts off: the
// page stays on the cabinet with the error, and the fetch is refunded.
TEST(RealWindow, FailedCabinetFetchStaysOnTheCabinetAndIsRefunded) {
  RealWindow w(shotsFor("CabinetFetchFailed"));
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  ASSERT_TRUE(w.download("1000000001")) << w.why();
  ASSERT_TRUE(w.clickButton("Сохранить в кабинет")) << w.why();
  EXPECT_TRUE(w.waitForText("файл сохранён в вашем кабинете", 180s)) << w.screenText();
  ASSERT_TRUE(w.openSection("Мои IPA-файлы"));
  EXPECT_TRUE(w.waitForText("10 ₽ · останется 460 ₽")) << w.screenText();

  ASSERT_TRUE(w.armFault({{"path", "ipa/*/download"}, {"count", 1}, {"close_after", 100000}}));
  ASSERT_TRUE(w.clickButton("Установить на iPhone")) << w.why();
  EXPECT_TRUE(w.waitForText("Не удалось скачать файл", 180s)) << w.screenText();
  EXPECT_TRUE(w.waitForText("Деньги вернули на баланс")) << w.screenText();
  w.shot("cabinet-fetch-failed");
  const std::string shown = w.screenText();
  EXPECT_NE(shown.find("Мои IPA-файлы\nПриложения, сохранённые"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Установка на iPhone\n"), std::string::npos) << shown;
  EXPECT_TRUE(w.waitForLedger(
      [](const json& l) {
        size_t refunded = 0;
        for (const auto& e : l.value("entries", json::array()))
          refunded += e.value("kind", "") == "ipa_fetch" && e.value("state", "") == "refunded";
        return refunded == 1 && l.value("balance", 0) == 470;
      },
      300s))
      << w.ledger().dump(1);
  EXPECT_TRUE(w.waitForText("Баланс 470 ₽")) << w.screenText();
}

}  // namespace
