// What a user of the real window does on the demo path, checked on screen
// and in the service's ledger: sign in to the service and the Apple ID,
// download, install, install again (asked first), save to the cabinet, and
// a fetch from the cabinet that the service's outage cuts off, refunded
// without the user doing anything.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/window/real_window.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string shotsFor(const char* test) {
  return std::string(ZZ_BINARY_DIR) + "/window-e2e/" + test;
}

// Entries of the ledger of this kind in this state.
size_t count(const json& ledger, const std::string& kind, const std::string& state) {
  size_t n = 0;
  for (const auto& e : ledger.value("entries", json::array()))
    if (e.value("kind", "") == kind && e.value("state", "") == state) ++n;
  return n;
}

// WebDriver's key codes.
constexpr const char* kEnter = "\xEE\x80\x87";
constexpr const char* kEscape = "\xEE\x80\x8C";

bool onPhone(RealWindow& w, const std::string& bundleId) {
  const auto apps = w.phoneApps();
  return std::find(apps.begin(), apps.end(), bundleId) != apps.end();
}

TEST(RealWindow, DemoPathFromSignInToARefundAfterAnOutage) {
  RealWindow w(shotsFor("DemoPath"));
  ASSERT_TRUE(w.open()) << w.why();
  ASSERT_TRUE(w.signInToService()) << w.why() << "\n" << w.screenText();
  EXPECT_EQ(w.ledger().value("balance", 0), 500);
  ASSERT_TRUE(w.signInToApple()) << w.why() << "\n" << w.screenText();
  w.shot("install-screen");

  // Download: the install step names the app, its price and the balance
  // after, before anything is paid.
  ASSERT_TRUE(w.download("1000000001")) << w.why();
  EXPECT_TRUE(w.waitForText("Демо-приложение")) << w.screenText();
  EXPECT_TRUE(w.waitForText("Стоимость 50 ₽ · на балансе 500 ₽"))
      << w.screenText();
  EXPECT_TRUE(w.waitForText("50 ₽ · останется 450 ₽")) << w.screenText();
  w.shot("downloaded");

  // Install: reserved, put on the phone, completed.
  ASSERT_TRUE(w.clickButton("Установить")) << w.why();
  EXPECT_TRUE(w.waitForText("Приложение установлено", 180s)) << w.screenText();
  // The first install on this iPhone explains how to allow the app to start.
  EXPECT_TRUE(w.waitForText("Разрешите запуск на iPhone")) << w.screenText();
  w.shot("installed-first-time");
  ASSERT_TRUE(w.clickButton("Готово")) << w.why();
  EXPECT_TRUE(w.waitForNoText("Разрешите запуск на iPhone")) << w.screenText();
  EXPECT_TRUE(w.waitForText("на балансе 450 ₽")) << w.screenText();
  // The next step offered is another app, not a second charge for this one.
  EXPECT_FALSE(w.button("Другое приложение").empty()) << w.screenText();
  EXPECT_TRUE(w.waitForText("50 ₽ · останется 400 ₽")) << w.screenText();
  w.shot("installed");
  EXPECT_TRUE(w.waitForLedger([](const json& l) {
    return count(l, "install", "completed") == 1 && l.value("balance", 0) == 450;
  })) << w.ledger().dump(1);
  EXPECT_TRUE(onPhone(w, "local.zezaduv58.demo"));

  // Install again: the phone has the app, so the price is asked about
  // first. Escape declines without paying; Enter confirms.
  const std::string question =
      "Приложение уже на iPhone. Установить ещё раз за 50 ₽?";
  ASSERT_TRUE(w.clickButton("Установить ещё раз")) << w.why();
  ASSERT_TRUE(w.waitForText(question)) << w.screenText();
  EXPECT_TRUE(w.waitForText("На балансе останется 400 ₽")) << w.screenText();
  w.shot("reinstall-question");
  ASSERT_TRUE(w.driver().pressKey(kEscape)) << w.driver().lastError();
  EXPECT_TRUE(w.waitForNoText(question)) << w.screenText();
  EXPECT_EQ(w.ledgerEntries("install").size(), 1u) << w.ledger().dump(1);
  ASSERT_TRUE(w.clickButton("Установить ещё раз")) << w.why();
  ASSERT_TRUE(w.waitForText(question)) << w.screenText();
  ASSERT_TRUE(w.driver().pressKey(kEnter)) << w.driver().lastError();
  EXPECT_TRUE(w.waitForNoText(question)) << w.screenText();
  EXPECT_TRUE(w.waitForText("на балансе 400 ₽", 180s)) << w.screenText();
  EXPECT_TRUE(w.waitForText("Приложение установлено")) << w.screenText();
  w.shot("installed-again");
  EXPECT_TRUE(w.waitForLedger([](const json& l) {
    return count(l, "install", "completed") == 2 && l.value("balance", 0) == 400;
  })) << w.ledger().dump(1);

  // Save to the cabinet: its price beside the button, charged once and kept.
  EXPECT_TRUE(w.waitForText("30 ₽ · останется 370 ₽")) << w.screenText();
  w.shot("save-price");
  ASSERT_TRUE(w.clickButton("Сохранить в кабинет")) << w.why();
  EXPECT_TRUE(w.waitForText("файл сохранён в вашем кабинете", 180s)) << w.screenText();
  w.shot("saved");
  EXPECT_TRUE(w.waitForLedger(
      [](const json& l) {
        return count(l, "ipa_save", "kept") == 1 && l.value("balance", 0) == 370;
      },
      180s))
      << w.ledger().dump(1);

  // The cabinet lists the file with the price of a fetch.
  ASSERT_TRUE(w.openSection("Мои IPA-файлы"));
  EXPECT_TRUE(w.waitForText("Демо-приложение")) << w.screenText();
  EXPECT_TRUE(w.waitForText("10 ₽ · останется 360 ₽")) << w.screenText();
  EXPECT_TRUE(w.waitForText("Баланс 370 ₽")) << w.screenText();
  w.shot("cabinet");

  // Outage: the file is cut off mid-way and the refund is refused while the
  // service is down. The user is told the money comes back by itself.
  ASSERT_TRUE(w.armFault({{"path", "ipa/*/download"}, {"count", 1}, {"close_after", 100000}}));
  ASSERT_TRUE(w.armFault({{"path", "ipa/*/download/cancel"},
                          {"count", 1000},
                          {"status", 503},
                          {"body", "<html>Service Unavailable</html>"},
                          {"content_type", "text/html"}}));
  ASSERT_TRUE(w.clickButton("Скачать на компьютер")) << w.why();
  EXPECT_TRUE(w.waitForText("Не удалось скачать файл: загрузка прервалась", 180s))
      << w.screenText();
  EXPECT_TRUE(w.waitForText("Деньги вернутся на баланс автоматически")) << w.screenText();
  EXPECT_TRUE(w.waitForText("Баланс 360 ₽")) << w.screenText();
  w.shot("fetch-cut-off");
  EXPECT_TRUE(w.waitForLedger([](const json& l) {
    return count(l, "ipa_fetch", "charged") == 1 && l.value("balance", 0) == 360;
  })) << w.ledger().dump(1);

  // The service is back. Nobody touches anything: the settlement retries by
  // itself, the refund goes through and the screen says so.
  ASSERT_TRUE(w.clearFaults());
  EXPECT_TRUE(
      w.waitForText("Вернули 10 ₽ за скачивание из кабинета", 300s))
      << w.screenText();
  EXPECT_TRUE(w.waitForText("Баланс 370 ₽")) << w.screenText();
  // The fetch's notice no longer promises what is done.
  EXPECT_TRUE(w.waitForNoText("Деньги вернутся на баланс автоматически")) << w.screenText();
  w.shot("refunded");
  EXPECT_TRUE(w.waitForLedger([](const json& l) {
    return count(l, "ipa_fetch", "refunded") == 1 && l.value("balance", 0) == 370;
  })) << w.ledger().dump(1);
}

}  // namespace
