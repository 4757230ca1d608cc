#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/shell/xvfb_server.h"
#include "tests/window/webdriver_session.h"

// The real application in its window, driven through WebKitWebDriver as a
// user would drive it, against everything it talks to on one machine: the
// reference service on loopback, the simulated App Store tool (any Apple ID,
// code 123456) and the simulated iPhone tools (one iPhone on iOS 17), data
// and keyring of its own on a private session bus, a virtual X server of its
// own. The browser the service's sign-in opens is a stand-in that keeps the
// link (the test then approves it on the service's page).
//
// Waits are for conditions with generous limits: the machine may be loaded.
class RealWindow {
 public:
  // shotsDir receives a PNG per step (numbered in order) and steps.txt, when each
  // step was reached.
  explicit RealWindow(std::string shotsDir);
  ~RealWindow();
  RealWindow(const RealWindow&) = delete;
  RealWindow& operator=(const RealWindow&) = delete;

  // Starts everything and opens the window; false with why().
  bool open();
  const std::string& why() const { return why_; }

  // --- What the user sees and does.
  // The page's visible text.
  std::string screenText();
  // Waits until the visible text holds text; false after limit.
  bool waitForText(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(90));
  // Waits until the visible text no longer holds text.
  bool waitForNoText(const std::string& text,
                     std::chrono::seconds limit = std::chrono::seconds(90));
  // The enabled button whose own text is exactly label, waited for; "" when
  // none appeared.
  std::string button(const std::string& label,
                     std::chrono::seconds limit = std::chrono::seconds(90));
  bool clickButton(const std::string& label, std::chrono::seconds limit = std::chrono::seconds(90));
  // Opens a section from the sidebar by its label.
  bool openSection(const std::string& label);
  // Types into the input with this id.
  bool typeInto(const std::string& inputId, const std::string& text);
  // Saves the next numbered screenshot, named after the step.
  void shot(const std::string& step);

  // --- The user's first steps, each checked on screen.
  // Service sign-in approved on the service's own page, as the demo account.
  bool signInToService();
  // Any Apple ID and password, then the code.
  bool signInToApple();
  // Downloads an App Store id and waits for the install step.
  bool download(const std::string& appStoreId);

  // --- The service's side.
  std::string serviceUrl() const { return serviceUrl_; }
  // The demo account's ledger (admin/ledger).
  nlohmann::json ledger();
  // Entries of one kind in the ledger.
  nlohmann::json ledgerEntries(const std::string& kind);
  // Waits until check(ledger) holds.
  template <typename Check>
  bool waitForLedger(Check check, std::chrono::seconds limit = std::chrono::seconds(90));
  // Credits (or, negative, debits) the demo account as if elsewhere.
  bool credit(int roubles);
  // Arms a fault (admin/faults); clearFaults() disarms all.
  bool armFault(const nlohmann::json& fault);
  bool clearFaults();
  // The bundle ids on the simulated iPhone.
  std::vector<std::string> phoneApps();

  WebDriverSession& driver() { return *session_; }

 private:
  bool startService();
  void writeBundle();
  bool startDriver();
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit);

  std::string shotsDir_;
  std::string base_;
  std::string why_;
  int shots_ = 0;
  std::chrono::steady_clock::time_point opened_;
  XvfbServer xvfb_;
  pid_t service_ = -1;
  int serviceOut_ = -1;
  std::string serviceUrl_;
  pid_t session_pid_ = -1;
  int driverPort_ = 0;
  std::unique_ptr<WebDriverSession> session_;
};

template <typename Check>
bool RealWindow::waitForLedger(Check check, std::chrono::seconds limit) {
  return waitFor([&] { return check(ledger()); }, limit);
}
