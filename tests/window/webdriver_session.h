#pragma once

#include <nlohmann/json.hpp>
#include <string>

// A W3C WebDriver session with WebKitWebDriver, spoken as JSON over HTTP.
// Every call answers its "value"; a failed call leaves the driver's error in
// lastError() and answers null.
class WebDriverSession {
 public:
  explicit WebDriverSession(std::string driverUrl) : driver_(std::move(driverUrl)) {}
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;
  ~WebDriverSession() { end(); }

  // The driver answers its status page.
  bool driverReady();
  // Starts the browser the capabilities name; false with lastError() when
  // the driver refuses.
  bool start(const nlohmann::json& capabilities);
  void end();
  bool started() const { return !id_.empty(); }
  // The capabilities the driver matched (browserName, browserVersion, ...).
  const nlohmann::json& capabilities() const { return capabilities_; }

  // Runs script as a function body in the page and answers what it returns.
  nlohmann::json execute(const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array());
  // The reference of the first element the XPath finds, or "".
  std::string find(const std::string& xpath);
  // Clicks it as a user's pointer would (scrolled into view, hit-tested).
  bool click(const std::string& element);
  // Two clicks in quick succession with the pointer.
  bool doubleClick(const std::string& element);
  // Types text into the element as key presses.
  bool type(const std::string& element, const std::string& text);
  // Presses one key (a WebDriver key code such as "\xEE\x80\x87", Enter)
  // wherever the focus is.
  bool pressKey(const std::string& key);
  // Saves a PNG of what the page shows.
  bool screenshot(const std::string& pngPath);

  const std::string& lastError() const { return lastError_; }

 private:
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr, long timeoutSeconds = 120);
  nlohmann::json elementArg(const std::string& element) const;

  std::string driver_;
  std::string id_;
  nlohmann::json capabilities_;
  std::string lastError_;
};
