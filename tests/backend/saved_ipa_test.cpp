/*
 * Drives the saved-package flow of the application model against the fixture's reference service.
 * The flow lists packages kept in the user's cabinet, downloads one into the downloads folder, or
 * fetches one to prepare an install. CabinetFixture holds the model, a service with armable faults
 * and a charge ledger, the downloads folder and the opener, and f.saved stores bytes on the server
 * and returns the package record. Each paid fetch is started and charged on the server, then the
 * file is streamed. It either stays charged or is cancelled and refunded at once or by a later
 * settlement pass. The tests check the ledger, the files left on disk and the text shown for each
 * outcome, and end with safeSavedFileName on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "backend/saved_file_name.h"
#include "errors/app_error.h"
#include "tests/backend/cabinet_fixture.h"
#include "tests/service/ledger_check.h"

namespace {

using cabinet::CabinetFixture;
using cabinet::fileBytes;
using cabinet::kChunk;

// A missing file yields an empty string rather than an error.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message of the AppError the call throws; "" when it does not throw.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& e) {
    return e.what();
  }
  return "";
}

TEST(SavedIpa, ListIsEmptyWhenSignedOutOrUnreachable) {
  CabinetFixture f;
  const JSON package = f.saved("bytes of a package");
  const JSON list = f.model.saveIpaPackages();
  ASSERT_EQ(list["packages"].size(), 1u);
  EXPECT_EQ(list["packages"][0]["id"], package["id"]);

  // A server error on the listing path, or signing out by clearing the token, gives an empty list
  // rather than an error.
  f.service.armFault({{"path", "ipa"}, {"status", 500}});
  EXPECT_EQ(f.model.saveIpaPackages(), (JSON{{"packages", JSON::array()}}));
  f.backend.saveToken("");
  EXPECT_EQ(f.model.saveIpaPackages(), (JSON{{"packages", JSON::array()}}));
}

TEST(SavedIpa, DownloadTakesTheNextFreeNameAndTouchesNothingElse) {
  CabinetFixture f;
  // A size that is not a multiple of kChunk, so the last piece of the transfer is partial.
  const std::string bytes = fileBytes(3 * kChunk + 7);
  const JSON package = f.saved(bytes);
  ASSERT_EQ(package["file_name"], "Telegram_10.1.ipa");
  std::filesystem::create_directories(f.downloads());
  // The user's own file already holds the server's name, so the download must take the first free
  // numbered name and leave this file untouched.
  std::ofstream(f.downloads() / "Telegram_10.1.ipa") << "mine";

  const JSON result = f.model.downloadSavedIpa(package["id"]);
  const std::filesystem::path placed = f.downloads() / "Telegram_10.1 (1).ipa";
  // The result gives the placed path and the server's name, which differ here.
  EXPECT_EQ(result, (JSON{{"path", placed.string()}, {"name", "Telegram_10.1.ipa"}}));
  EXPECT_EQ(contentOf(placed), bytes);
  EXPECT_EQ(contentOf(f.downloads() / "Telegram_10.1.ipa"), "mine");
  EXPECT_EQ(f.downloadsListing(),
            (std::vector<std::string>{"Telegram_10.1 (1).ipa", "Telegram_10.1.ipa"}));
  // The opener shows the downloads folder as a file URI, not the downloaded file.
  EXPECT_EQ(f.opener.opened(1), (std::vector<std::string>{fileUri(f.downloads())}));
  const auto fetches = f.ledgerOf("ipa_fetch");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]["state"], "charged");
  // The last balance event carries the balance after the charge.
  EXPECT_EQ(f.eventsOn("balance").back(), (JSON{{"balance", 460}}));
  EXPECT_NE(f.model.stateString("downloadLog")
                .find("Zezaduv58: скачивание файла IPA оплачено (10 ₽), "
                      "получаем "
                      "файл "
                      "(197 "
                      "КБ)…"),
            std::string::npos);
}

TEST(SavedIpa, FailedFetchesAreRefundedOnceAndLeaveNothing) {
  const std::string bytes = fileBytes(2 * kChunk);
  struct Case {
    const char* name;
    JSON fault;
    std::string message;
  };
  // close_after cuts the transfer short. "wrong bytes" has the right length but other content, and
  // its message does not promise a refund. "one byte too many" fails the size check. "no digest
  // anywhere" starts a fetch whose start reply has no digest, and its exact message is not pinned.
  const std::vector<Case> cases = {
      {"cut short",
       {{"path", "ipa/*/download"}, {"method", "GET"}, {"close_after", 1000}},
       "Не удалось скачать файл: загрузка прервалась. Деньги вернули на баланс."},
      {"server error",
       {{"path", "ipa/*/download"}, {"method", "GET"}, {"status", 503}, {"body", "{}"}},
       "Не удалось скачать файл: сервер вернул 503. Деньги вернули на баланс."},
      {"wrong bytes",
       {{"path", "ipa/*/download"},
        {"method", "GET"},
        {"status", 200},
        {"body", std::string(bytes.size(), 'x')},
        {"content_type", "application/octet-stream"}},
       "Файл скачался с ошибкой. Попробуйте ещё раз."},
      {"one byte too many",
       {{"path", "ipa/*/download"},
        {"method", "GET"},
        {"status", 200},
        {"body", std::string(bytes.size() + 1, 'x')},
        {"content_type", "application/octet-stream"}},
       "Не удалось скачать файл: файл больше ожидаемого. Деньги вернули на баланс."},
      {"no digest anywhere",
       {{"path", "ipa/*/download/start"},
        {"status", 200},
        {"body", JSON{{"grant", "0123abcd"}, {"size", bytes.size()}, {"price", 10}}.dump()}},
       ""},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case, so faults, files and ledger entries do not carry over.
    CabinetFixture f;
    const JSON package = f.saved(bytes);
    std::filesystem::create_directories(f.downloads());
    f.service.armFault(c.fault);
    const std::string error = errorOf([&] { f.model.downloadSavedIpa(package["id"]); });
    // An empty expected message only requires that some error was raised.
    if (!c.message.empty()) {
      EXPECT_EQ(error, c.message) << c.name;
    }
    EXPECT_FALSE(error.empty()) << c.name;
    // Whatever the failure, no file is left in the downloads folder, cancel is called exactly
    // once, and no ipa_fetch entry stays charged.
    EXPECT_TRUE(f.downloadsListing().empty()) << c.name;
    EXPECT_EQ(f.calls("ipa/*/download/cancel").size(), 1u) << c.name;
    for (const JSON& e : f.ledgerOf("ipa_fetch")) EXPECT_NE(e["state"], "charged") << c.name;
    expectLedgerConsistent(f.service.ledger());
  }
}

// Names in the application's download folder, sorted.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  // The error_code overload does not throw, so a missing folder gives an empty list.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SavedIpa, InstallFetchPreparesAnInstallWithoutASecondCharge) {
  CabinetFixture f;
  const std::string bytes = fileBytes(2 * kChunk + 3);
  const std::string id = f.saved(bytes)["id"];
  // The install copy goes to a fixed per-id name in the toolchain's downloads directory, not to
  // the user's downloads folder.
  const std::string path = f.toolchain.downloadsDir() + "/saved-" + id + ".ipa";

  // Twice: the second fetch of the same file replaces the first copy.
  for (int round = 1; round <= 2; ++round) {
    // Cleared each round, so the test sees installSavedIpa set it again.
    f.model.prepaidInstall = false;
    f.model.installSavedIpa(id);
    EXPECT_EQ(contentOf(path), bytes);
    EXPECT_EQ(listing(f.toolchain.downloadsDir()),
              (std::vector<std::string>{"saved-" + id + ".ipa"}));
    // After the fetch the model waits on the device step with the file recorded and already paid
    // for, so the install needs no further payment.
    EXPECT_TRUE(f.model.prepaidInstall);
    EXPECT_EQ(f.model.stateString("downloadedIPA"), path);
    EXPECT_EQ(f.model.stateString("downloadedIdentifier"), "ph.telegra.Telegraph");
    EXPECT_EQ(f.model.stateValue("downloadedBytes"), bytes.size());
    EXPECT_EQ(f.model.stateString("step"), "device");
    EXPECT_FALSE(f.model.stateBool("isBusy"));
    EXPECT_FALSE(f.model.stateBool("isDownloading"));
    EXPECT_EQ(f.message(),
              "Файл готов. Выберите iPhone и нажмите «Установить» — доплачивать не нужно.");
    const auto fetches = f.ledgerOf("ipa_fetch");
    // Each round is a charge of its own, so round 2 leaves two charged entries.
    ASSERT_EQ(fetches.size(), static_cast<size_t>(round));
    for (const JSON& e : fetches) EXPECT_EQ(e["state"], "charged");
  }
  expectLedgerConsistent(f.service.ledger());
}

TEST(SavedIpa, InstallFetchThatFailsIsRefundedAndLeavesNothing) {
  CabinetFixture f;
  const std::string id = f.saved(fileBytes(2 * kChunk))["id"];
  // The body is cut after 1000 bytes. installSavedIpa reports the failure through model state and
  // the activity message; it must not throw, unlike downloadSavedIpa.
  f.service.armFault({{"path", "ipa/*/download"}, {"method", "GET"}, {"close_after", 1000}});
  f.model.installSavedIpa(id);
  EXPECT_FALSE(f.model.prepaidInstall);
  EXPECT_FALSE(f.model.stateBool("isBusy"));
  EXPECT_FALSE(f.model.stateBool("isDownloading"));
  EXPECT_EQ(f.activity()["kind"], "failure");
  EXPECT_EQ(f.message(), "Не удалось скачать файл: загрузка прервалась. Деньги вернули на баланс.");
  EXPECT_TRUE(listing(f.toolchain.downloadsDir()).empty());
  EXPECT_EQ(f.calls("ipa/*/download/cancel").size(), 1u);
  for (const JSON& e : f.ledgerOf("ipa_fetch")) EXPECT_NE(e["state"], "charged");

  // A malformed id is refused before anything is bought.
  f.model.installSavedIpa("../x");
  EXPECT_EQ(f.message(), "Некорректный файл.");
  EXPECT_EQ(f.ledgerOf("ipa_fetch").size(), 1u);
  expectLedgerConsistent(f.service.ledger());
}

// A paid fetch whose refund does not go through (or whose run was killed)
// waits in the settlement journal; the next pass refunds it exactly once,
// and a pass never touches a fetch still running beside it.
TEST(SavedIpa, AFetchNotRefundedInTimeIsRefundedByTheNextSettlementPass) {
  CabinetFixture f;
  const std::string id = f.saved(fileBytes(2 * kChunk))["id"];
  std::filesystem::create_directories(f.downloads());

  // Running: the fetch stalls mid-file while a settlement pass runs.
  f.service.armFault({{"path", "ipa/*/download"},
                      {"method", "GET"},
                      {"stall_seconds", 1.5},
                      {"stall_after", 1000}});
  // Runs the fetch on another thread. The loop polls up to 200 times at 10 ms until the model has
  // journaled it, so the settlement pass below overlaps the stalled transfer.
  std::thread running([&] { f.model.downloadSavedIpa(id); });
  for (int i = 0; i < 200 && f.model.settlements.entries().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(f.model.settlements.entries().size(), 1u);
  f.model.settlePending();
  running.join();
  // The pass must leave a running fetch alone: no cancel is sent, and the fetch finishes charged.
  EXPECT_EQ(f.calls("ipa/*/download/cancel").size(), 0u);
  EXPECT_EQ(f.ledgerOf("ipa_fetch").back()["state"], "charged");
  EXPECT_TRUE(f.model.settlements.empty());

  // Cut short, and the refund refused by the server: the grant stays.
  f.service.armFault({{"path", "ipa/*/download"}, {"method", "GET"}, {"close_after", 1000}});
  // Both faults are armed together: the download is cut and its cancel gets 503. The refund fails
  // and the entry stays in the journal.
  f.service.armFault({{"path", "ipa/*/download/cancel"}, {"status", 503}, {"body", "{}"}});
  // The user is not told the money is back before it is.
  EXPECT_EQ(errorOf([&] { f.model.downloadSavedIpa(id); }),
            "Не удалось скачать файл: загрузка прервалась. Деньги вернутся на баланс "
            "автоматически, когда сервер Zezaduv58 ответит.");
  EXPECT_EQ(f.ledgerOf("ipa_fetch").back()["state"], "charged");
  // Copies the journal's entry count into the state the interface reads.
  f.model.publishPendingSettlements();
  EXPECT_EQ(f.model.stateValue("pendingSettlements")["count"], 1);

  // Two passes. The first refunds and the second must find nothing, so cancel totals 2: one from
  // the failed run and one from the settlement.
  f.model.settlePending();
  f.model.settlePending();
  EXPECT_EQ(f.ledgerOf("ipa_fetch").back()["state"], "refunded");
  EXPECT_EQ(f.calls("ipa/*/download/cancel").size(), 2u);
  EXPECT_TRUE(f.model.settlements.empty());
  EXPECT_EQ(f.model.stateValue("pendingSettlements")["count"], 0);
  // The only file is the one from the first, completed download.
  EXPECT_EQ(f.downloadsListing().size(), 1u);
  expectLedgerConsistent(f.service.ledger());
}

TEST(SavedIpa, RefusalsBeforeAnyCharge) {
  CabinetFixture f;
  const JSON package = f.saved("bytes");
  struct Case {
    std::string id;
    std::string message;
  };
  // The first three ids fail a local format check (a path separator, 41 characters, empty) before
  // any request is made. "abcdef" passes the check but the server does not know it.
  const std::vector<Case> cases = {
      {"../" + package["id"].get<std::string>(), "Некорректный файл."},
      {std::string(41, 'a'), "Некорректный файл."},
      {"", "Некорректный файл."},
      {"abcdef", "Файл не найден в вашем кабинете."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOf([&] { f.model.fetchPaidIpa(c.id, f.scratch.path() + "/x.ipa", nullptr); }),
              c.message)
        << c.id;
  // A start reply without the fields the model needs fails the purchase before any charge.
  f.service.armFault({{"path", "ipa/*/download/start"}, {"status", 200}, {"body", "{}"}});
  EXPECT_EQ(errorOf([&] { f.model.downloadSavedIpa(package["id"]); }),
            "Не удалось оплатить скачивание.");
  // The detail of a 402 reply is shown to the user as it stands.
  f.service.armFault({{"path", "ipa/*/download/start"},
                      {"status", 402},
                      {"body", R"({"detail": "Недостаточно средств на балансе."})"}});
  EXPECT_EQ(errorOf([&] { f.model.downloadSavedIpa(package["id"]); }),
            "Недостаточно средств на балансе.");
  f.backend.saveToken("");
  EXPECT_EQ(
      errorOf([&] { f.model.fetchPaidIpa(package["id"], f.scratch.path() + "/x.ipa", nullptr); }),
      "Войдите в Zezaduv58, чтобы скачать файл.");
  // None of these refusals reached a charge or left a file.
  EXPECT_TRUE(f.ledgerOf("ipa_fetch").empty());
  EXPECT_TRUE(f.downloadsListing().empty());
}

TEST(SavedIpa, AllNumberedNamesTakenOverwritesNothing) {
  CabinetFixture f;
  const JSON package = f.saved("bytes");
  std::filesystem::create_directories(f.downloads());
  std::ofstream(f.downloads() / "Telegram_10.1.ipa") << "0";
  // Fills the base name and every numbered name from 1 to 999, so no free name is left. 999 is the
  // limit the expected message names.
  for (int n = 1; n <= 999; ++n)
    std::ofstream(f.downloads() / ("Telegram_10.1 (" + std::to_string(n) + ").ipa")) << n;
  EXPECT_EQ(errorOf([&] { f.model.downloadSavedIpa(package["id"]); }),
            "В папке «Загрузки» уже есть файлы «Telegram_10.1.ipa» с номерами до 999. Удалите или "
            "переместите лишние и попробуйте снова.");
  // The last numbered file keeps its content, and the folder still holds exactly 1000 files.
  EXPECT_EQ(contentOf(f.downloads() / "Telegram_10.1 (999).ipa"), "999");
  EXPECT_EQ(f.downloadsListing().size(), 1000u);
  EXPECT_TRUE(f.ledgerOf("ipa_fetch").empty());
}

TEST(SavedIpa, DownloadsFolderThatCannotHoldFilesChargesNothing) {
  CabinetFixture f;
  const JSON package = f.saved("bytes");
  std::filesystem::create_directories(f.downloads().parent_path());
  // A plain file sits where the downloads folder should be, so the folder cannot be made, and this
  // is found before anything is paid.
  std::ofstream(f.downloads()) << "a file where the folder should be";
  EXPECT_EQ(errorOf([&] {
              f.model.downloadSavedIpa(package["id"]);
            }).rfind("Не удалось сохранить файл в папку «Загрузки»", 0),
            0u);
  EXPECT_TRUE(f.ledgerOf("ipa_fetch").empty());
}

TEST(SavedFileName, ServerNamesBecomeOneSafeName) {
  struct Case {
    std::string given, expected;
  };
  const std::vector<Case> cases = {
      {"a/b:c.ipa", "a_b_c.ipa"},
      {"", "app.ipa"},
      {"..", "app.ipa"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {".hidden.ipa", "hidden.ipa"},
      {"tab\there\x01\x7f.ipa", "tab_here__.ipa"},
      {"bad\xff utf8.ipa", "bad utf8.ipa"},
      {"w\\i*n?\"<>|.ipa", "w_i_n_____.ipa"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeSavedFileName(c.given), c.expected) << c.given;

  std::string longName;
  // Each "Я" is two bytes in UTF-8, so the stem alone is 300 bytes. The fitted name must stay
  // within 240 bytes, keep the extension and end on a whole character.
  for (int i = 0; i < 150; ++i) longName += "Я";  // 300 bytes
  const std::string fitted = safeSavedFileName(longName + ".ipa");
  EXPECT_LE(fitted.size(), 240u);
  EXPECT_TRUE(fitted.ends_with("Я.ipa")) << fitted;
}

}  // namespace
