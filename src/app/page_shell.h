#pragma once

#include <functional>
#include <string>

// What a shell (the window, or the headless bridge) supplies to the
// shell-neutral bridge: running a function on the main loop, delivering one
// serialised message to the page, and ending the application.
class PageShell {
 public:
  virtual ~PageShell() = default;
  // Queues fn on the main loop, asynchronously and in order.
  virtual void runOnMain(std::function<void()> fn) = 0;
  // Main loop only: hands one compact JSON message to the page.
  virtual void deliverToPage(const std::string& jsonText) = 0;
  // Main loop only: starts the application's normal termination.
  virtual void terminate() = 0;
};

// Installed once by the shell before the first message can flow.
void setPageShell(PageShell* shell);
PageShell* pageShell();
