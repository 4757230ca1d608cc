/*
 * Implements the WindowTest fixture, which starts one X server per process in SetUpTestSuite and
 * then gives each test a temporary folder that the XDG data, state and cache variables point into.
 * openWindow builds an AppWindow on the fixture page, using the frame file under that folder and a
 * quit callback that only sets quitCalled_, and then shows it. Tests drive GTK and WebKit through
 * spinUntil and spinFor, which iterate the default main context. evaluate needs window_, so it
 * only works after openWindow.
 */
#include "tests/shell/window_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "app/page_bridge.h"
#include "app/page_shell.h"
#include "tests/shell/xvfb_server.h"

namespace fs = std::filesystem;

namespace {
// Created once and never deleted, so the display stays up for every test in the process and for
// windows left open after TearDown.
XvfbServer* g_xvfb = nullptr;
}  // namespace

void WindowTest::SetUpTestSuite() {
  // A later suite in the same process reuses the server and the GTK setup made by the first one.
  if (g_xvfb) return;
  g_xvfb = new XvfbServer();
  std::string why;
  ASSERT_TRUE(g_xvfb->start(why)) << why;
  // These variables are set before gtk_init_check, so the toolkit that starts next sees them.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GIO_USE_VFS", "local", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // Without a GPU, GL compositing takes seconds to show the first frame.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // gtk_init_check returns false instead of aborting when no display opens, so the problem shows
  // up as a failed assertion.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

void WindowTest::SetUp() {
  char tmpl[] = "/tmp/zz-window-XXXXXX";
  // mkdtemp replaces the six X's with a unique suffix and creates the folder, so files written by
  // one test are never seen by the next.
  base_ = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (base_ + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
  // Only the path is set here and the file is not created. A test that wants a saved frame writes
  // it before openWindow.
  frameFile_ = base_ + "/state/vuzur/window-frame.json";
}

void WindowTest::TearDown() {
  // The window stays until the process ends, as in the application.
  fs::remove_all(base_);
}

void WindowTest::openWindow() {
  WindowOptions options;
  options.rendererDir = std::string(ZZ_SOURCE_DIR) + "/tests/shell/fixture/page";
  options.frameFile = frameFile_;
  // Only records the request, so the process keeps running and the test can check what happens
  // after the close.
  options.quit = [this] { quitCalled_ = true; };
  window_ = new AppWindow(std::move(options));
  setPageShell(window_);
  window_->show();
}

// done() is checked before each iteration, so a condition that already holds returns at once. The
// iteration does not block; when nothing was dispatched, the thread sleeps 5 ms instead of
// busy-looping. The deadline is only checked between iterations.
bool WindowTest::spinUntil(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void WindowTest::spinFor(int milliseconds) {
  // The condition never holds, so this always runs for the full time and the false result is
  // dropped.
  spinUntil([] { return false; }, milliseconds);
}

std::string WindowTest::evaluate(const std::string& script) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  // result lives on this stack frame and is passed as user data; evaluate spins until the callback
  // sets done.
  webkit_web_view_evaluate_javascript(
      window_->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, &error);
        // The value is turned into its string form (a number 2 becomes "2"), which is why tests
        // compare against strings.
        if (value) {
          char* text = jsc_value_to_string(value);
          out->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          // A failed script yields "error: " plus the message, so comparisons fail and show the
          // reason.
          out->text = std::string("error: ") + (error ? error->message : "");
          g_clear_error(&error);
        }
        out->done = true;
      },
      &result);
  spinUntil([&] { return result.done; });
  return result.text;
}

bool WindowTest::pageReady() {
  const char* title = webkit_web_view_get_title(window_->view());
  // The page's title is the readiness signal; a missing title counts as not ready.
  return title && std::string(title) == "ready:1.2.9";
}
