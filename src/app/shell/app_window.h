#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>

#include "app/bundle_scheme_handler.h"
#include "app/page_shell.h"
#include "app/shell/gtk_menu.h"
#include "app/shell/main_queue.h"
#include "app/window_frame.h"

struct WindowOptions {
  // The page folder served through the private scheme.
  std::string rendererDir;
  // Where the window's size and place are kept between runs.
  std::string frameFile;
  // Developer extras (the web inspector).
  bool inspector = false;
  // Started by a WebDriver (tests): the driver may control the page.
  bool automation = false;
  // Called once on the main loop after termination has begun; ends the loop.
  std::function<void()> quit;
};

// The main window with its menu bar and the web view hosting the page; the
// window side of the page bridge. Built once on the main loop and never
// destroyed before the process ends.
class AppWindow final : public PageShell {
 public:
  explicit AppWindow(WindowOptions options);
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Loads the page and brings the window to the front.
  void show();
  // Starts the 3-second device timer.
  void startDeviceTimer();

  void runOnMain(std::function<void()> fn) override;
  void deliverToPage(const std::string& jsonText) override;
  // Termination: nothing more reaches the page, the timer stops, running
  // tools are asked to stop, the frame is saved, then the loop ends.
  void terminate() override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // Scripts handed to the page so far.
  int scriptsEvaluated() const { return scriptsEvaluated_.load(); }

 private:
  void buildWindow();
  void restoreFrame();
  void rememberFrame();

  WindowOptions options_;
  MainQueue mainQueue_;
  BundleSchemeHandler schemeHandler_;
  MenuActions menuActions_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowFrame frame_;
  bool haveFrame_ = false;
  guint deviceTimer_ = 0;
  bool terminated_ = false;
  std::atomic<int> scriptsEvaluated_{0};
};
