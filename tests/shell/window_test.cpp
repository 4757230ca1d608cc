/*
 * Drives a real AppWindow on the fixture page inside the fixture's private X server and checks it
 * from two sides: scripts evaluated in the page, and the X window as seen by another client
 * through x11probe. The tests cover loading and the message bridge, the stop of script delivery
 * once the window closes, routing of outgoing links to a stub xdg-open, the edit and close
 * shortcuts, and saving the window frame. Each test first waits for pageReady or for mapping,
 * because openWindow returns before the page has loaded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_context.h"
#include "app/page_bridge.h"
#include "app/window_frame.h"
#include "tests/shell/window_fixture.h"
#include "tests/shell/x11_probe.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the view has no URI yet, so a comparison fails instead of building a
// string from null.
std::string pageUri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

TEST_F(WindowTest, PageLoadsThroughTheSchemeAndTalksThroughTheBridge) {
  openWindow();
  // The module script ran, asked for the version through the bridge and got
  // the dispatcher's reply back.
  ASSERT_TRUE(spinUntil([&] { return pageReady(); })) << evaluate("document.title");
  EXPECT_EQ(pageUri(window_->view()), "zezaduv58://app/index.html");
  // window.__got holds what the page received; its first entry is the reply to request id 1,
  // carrying the version.
  EXPECT_EQ(evaluate("JSON.stringify(window.__got)"),
            R"([{"data":"1.2.9","id":1,"ok":true,"type":"rpc"}])");
  // The style sheet in a subfolder applied.
  EXPECT_EQ(evaluate("getComputedStyle(document.querySelector('header')).backgroundColor"),
            "rgb(91, 75, 214)");
  // Malformed messages are ignored; the page is still answered afterwards.
  evaluate(
      "window.webkit.messageHandlers.vuzur.postMessage({channel:'app:version',id:5});"
      "window.webkit.messageHandlers.vuzur.postMessage('not json');"
      "window.webkit.messageHandlers.vuzur.postMessage('[1]');"
      "window.chrome.webview.postMessage({channel:'app:version',id:6}); 1");
  // Of the four posts, only the chrome.webview one with id 6 gets a reply. The length goes from 1
  // to 2, and the object with id 5, the plain text and the array are all left unanswered.
  ASSERT_TRUE(spinUntil([&] { return evaluate("window.__got.length") == "2"; }));
  EXPECT_EQ(evaluate("window.__got[1].id"), "6");

  // The window looks like something: the page painted.
  unsigned long xid = 0;
  // findWindow only matches viewable top-level windows, so this also waits for the window to be
  // mapped.
  ASSERT_TRUE(spinUntil([&] { return (xid = x11probe::findWindow("Zezaduv58")) != 0; }));
  int width = 0, height = 0;
  GtkAllocation page;
  // page.y is the view's offset below the widgets above it. With a 30 px menu bar, the X window is
  // kWindowHeight + 30 high.
  gtk_widget_get_allocation(GTK_WIDGET(window_->view()), &page);
  ASSERT_TRUE(x11probe::windowSize(xid, width, height));
  EXPECT_EQ(width, kWindowWidth);
  EXPECT_EQ(height, kWindowHeight + page.y);
  EXPECT_EQ(page.width, kWindowWidth);
  EXPECT_EQ(page.height, kWindowHeight);
  // Rows above page.y are left out, so the menu bar's colours can't reach the threshold alone. The
  // empty path skips saving a picture while polling.
  EXPECT_TRUE(spinUntil([&] { return x11probe::distinctColours(xid, page.y, "") > 16; }));
  // Called once more only to save a screenshot in the build folder; the count is ignored.
  x11probe::distinctColours(xid, page.y, std::string(ZZ_BINARY_DIR) + "/window-fixture-page.png");
}

TEST_F(WindowTest, NoScriptReachesThePageAfterTerminationBegins) {
  openWindow();
  ASSERT_TRUE(spinUntil([&] { return pageReady(); }));

  // Events stream in from another thread while the window closes.
  std::atomic<bool> stop{false};
  // Pushes an event about every 200 µs from outside the main thread, so events keep arriving while
  // the close is handled.
  std::thread producer([&] {
    for (int i = 0; !stop; ++i) {
      pushPage({{"type", "event"}, {"channel", "tick"}, {"data", i}});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // More than 50 evaluations shows the stream reaches the page before the close begins.
  ASSERT_TRUE(spinUntil([&] { return window_->scriptsEvaluated() > 50; }));
  gtk_window_close(window_->window());  // as the close button does
  // Waits one second at most; quitCalled_ is checked separately below so the result is reported.
  spinUntil([&] { return quitCalled_; }, 1000);
  // From here on, the count must not move.
  const int evaluatedAtClose = window_->scriptsEvaluated();
  EXPECT_TRUE(quitCalled_);
  EXPECT_TRUE(g_closing);
  // Pushing continues for another 500 ms of main-loop time after the close, the window in which a
  // late script could slip through.
  spinFor(500);
  stop = true;
  producer.join();
  // One more event after the producer has stopped, then requestAppClose; neither may change the
  // count checked below.
  pushPage({{"type", "event"}, {"channel", "late"}, {"data", nullptr}});
  requestAppClose();
  spinFor(300);

  EXPECT_EQ(window_->scriptsEvaluated(), evaluatedAtClose);
  // Everything the page got (the version reply, then the events) was handed
  // over before the close.
  EXPECT_EQ(evaluate("window.__got.length"), std::to_string(evaluatedAtClose));
  // No event from the late channel was delivered.
  EXPECT_EQ(evaluate("window.__got.filter(m => m.channel === 'late').length"), "0");
}

TEST_F(WindowTest, LinksThatLeaveThePageOpenTheBrowserAndNoWindowIsCreated) {
  // A stand-in for the desktop's URL opener that records what it was given.
  const std::string bin = base_ + "/bin";
  fs::create_directories(bin);
  const std::string log = base_ + "/opened.txt";
  {
    // The stub appends its first argument, one per line, to the log. The log is read back whole,
    // so tests compare exact sequences.
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  // Prepended so this stub is found before any other xdg-open on PATH.
  setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  auto opened = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  openWindow();
  ASSERT_TRUE(spinUntil([&] { return pageReady(); }));
  evaluate("document.getElementById('external').click(); 1");
  // The external link goes to the stub and is not loaded in the view.
  ASSERT_TRUE(spinUntil([&] { return opened() == "https://example.invalid/help\n"; })) << opened();
  // A link aimed at a new window also goes to the opener and is appended after the first entry.
  evaluate("document.getElementById('popup').click(); 1");
  ASSERT_TRUE(spinUntil([&] {
    return opened() == "https://example.invalid/help\nhttps://example.invalid/new\n";
  })) << opened();
  // A script's window.open is checked only through what follows: the page stays put and no second
  // window gets mapped.
  evaluate("window.open('https://example.invalid/script'); 1");
  spinFor(500);

  EXPECT_EQ(pageUri(window_->view()), "zezaduv58://app/index.html");
  EXPECT_EQ(evaluate("window.__got.length"), "1");  // the page was not reloaded
  GList* toplevels = gtk_window_list_toplevels();
  int mapped = 0;
  // Counts only mapped top-level windows, and the app window should be the sole one.
  for (GList* w = toplevels; w; w = w->next) mapped += gtk_widget_get_mapped(GTK_WIDGET(w->data));
  g_list_free(toplevels);
  EXPECT_EQ(mapped, 1);
}

// Only web links reach the desktop's opener: a file, a desktop entry or a
// custom handler's address could start a program.
TEST_F(WindowTest, LinksWithOtherSchemesNeverReachTheOpener) {
  const std::string bin = base_ + "/bin";
  fs::create_directories(bin);
  const std::string log = base_ + "/opened.txt";
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  }
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  auto opened = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  openWindow();
  ASSERT_TRUE(spinUntil([&] { return pageReady(); }));
  // Each scheme is tried once in the same frame and once with target _blank.
  for (const char* target : {"", "_blank"}) {
    for (const char* href : {"file:///usr/share/applications/xterm.desktop", "mailto:a@b.invalid",
                             "steam://run/1", "ssh://example.invalid"}) {
      SCOPED_TRACE(std::string(href) + " " + target);
      // The anchor is built, clicked and removed within one script, so the fixture page needs no
      // markup for it.
      evaluate(std::string("(() => { const a = document.createElement('a'); a.href = '") + href +
               "'; a.target = '" + target +
               "'; document.body.appendChild(a); a.click(); a.remove(); return 1; })()");
    }
  }
  // A web link after them: once it is opened, the others had their turn.
  evaluate("document.getElementById('external').click(); 1");
  // Once the web link's entry appears, the earlier clicks have been handled. The extra 300 ms lets
  // any late entry land before the exact comparison.
  ASSERT_TRUE(spinUntil([&] { return !opened().empty(); })) << opened();
  spinFor(300);
  EXPECT_EQ(opened(), "https://example.invalid/help\n");
  EXPECT_EQ(pageUri(window_->view()), "zezaduv58://app/index.html");
}

TEST_F(WindowTest, EditItemsActOnTheFocusedFieldAndCloseQuits) {
  openWindow();
  ASSERT_TRUE(spinUntil([&] { return pageReady(); }));
  // Non-ASCII text shows that cut, paste, undo and redo keep it whole.
  evaluate("const f = document.getElementById('field'); f.value = 'привет'; f.focus(); 1");
  GtkWindow* window = window_->window();
  auto press = [&](guint key, GdkModifierType modifiers) {
    // Activates the window's accelerator groups directly and expects an item to claim the key; 200
    // ms lets the page act on it.
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), key, modifiers));
    spinFor(200);
  };
  // Select all, then cut, empties the field; pasting twice then doubles the text.
  press(GDK_KEY_a, GDK_CONTROL_MASK);
  press(GDK_KEY_x, GDK_CONTROL_MASK);
  ASSERT_TRUE(spinUntil([&] { return evaluate("document.getElementById('field').value") == ""; }));
  press(GDK_KEY_v, GDK_CONTROL_MASK);
  press(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(spinUntil([&] {
    return evaluate("document.getElementById('field').value") == "приветпривет";
  })) << evaluate("document.getElementById('field').value");
  // Ctrl+Z removes the last paste and Ctrl+Shift+Z puts it back.
  press(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_TRUE(
      spinUntil([&] { return evaluate("document.getElementById('field').value") == "привет"; }));
  press(GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(spinUntil(
      [&] { return evaluate("document.getElementById('field').value") == "приветпривет"; }));

  // None of the edit shortcuts may quit, but Ctrl+W must.
  EXPECT_FALSE(quitCalled_);
  press(GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(quitCalled_);
  EXPECT_TRUE(g_closing);
}

TEST_F(WindowTest, ReopensAtTheSavedFrameAndSavesTheNewOneOnClose) {
  // Saved before openWindow, so the window opens at x 120, y 60 with a size of 1240 by 760.
  ASSERT_TRUE(saveWindowFrame(frameFile_, {120, 60, 1240, 760, false}));
  openWindow();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_->window())); }));
  // Extra loop time so position and size settle after mapping.
  spinFor(300);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_->window(), &x, &y);
  gtk_window_get_size(window_->window(), &width, &height);
  EXPECT_EQ(width, 1240);
  EXPECT_EQ(height, 760);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 60);

  // Waits until the size reaches 1300 by 820; the new position is only checked in the saved frame.
  gtk_window_resize(window_->window(), 1300, 820);
  gtk_window_move(window_->window(), 40, 30);
  ASSERT_TRUE(spinUntil([&] {
    gtk_window_get_size(window_->window(), &width, &height);
    return width == 1300 && height == 820;
  }));
  spinFor(300);
  // Smaller than the minimum is refused.
  gtk_window_resize(window_->window(), 600, 400);
  spinFor(300);
  gtk_window_get_size(window_->window(), &width, &height);
  // Only a lower bound is checked, since the exact size after the refusal isn't fixed.
  EXPECT_GE(width, kWindowMinWidth);
  EXPECT_GE(height, kWindowMinHeight);
  // Set back so the frame saved on terminate is 1300 by 820, not the result of the refused resize.
  gtk_window_resize(window_->window(), 1300, 820);
  spinFor(300);

  window_->terminate();
  // Loaded right after terminate with no spinning, so the frame must already be written by then.
  auto saved = loadWindowFrame(frameFile_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, 1300);
  EXPECT_EQ(saved->height, 820);
  EXPECT_EQ(saved->x, 40);
  EXPECT_EQ(saved->y, 30);
}

}  // namespace
