#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/shell/app_window.h"

// One window per test process (ctest runs each test in its own process): a
// private X server, temporary data and state folders, and the fixture page
// served through the private scheme.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Builds and shows the window on the fixture page.
  void openWindow();
  // Runs the main loop until done() or the time is up; returns done().
  bool spinUntil(const std::function<bool()>& done, int milliseconds = 20000);
  // Runs the main loop for a while.
  void spinFor(int milliseconds);
  // Evaluates script in the page, bypassing the bridge; its value as text.
  std::string evaluate(const std::string& script);
  bool pageReady();

  std::string base_;
  std::string frameFile_;
  AppWindow* window_ = nullptr;
  bool quitCalled_ = false;
};
