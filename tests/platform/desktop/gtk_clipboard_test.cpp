/*
 * Tests that `copyText` reaches the real GTK clipboard once `installGtkClipboard` has installed
 * its writer. A global test environment starts a private Xvfb server, reads the display number it
 * reports, and forces GTK onto that X11 display before `gtk_init_check`. The test then copies text
 * on the thread that owns the main context, and again from a worker thread while the main loop
 * runs. It also checks that invalid UTF-8 is refused, and it removes the writer at the end so
 * later code sees no clipboard.
 */
#include "app/shell/gtk_clipboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/clipboard.h"

extern char** environ;

// GTK and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\n"
         "leak:libX11\nleak:libcairo\nleak:libpango\n";
}

namespace {

// A private Xvfb display for the whole program.
class XvfbDisplay : public testing::Environment {
 public:
  // `-displayfd` makes Xvfb write its display number and a newline to the given descriptor. The
  // child gets the write end only and has stderr sent to `/dev/null`. The parent closes its own
  // write end so the read below sees end of file if Xvfb exits without writing.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),   "-nolisten", "tcp",
                          "-screen", "0",          "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0) << "Xvfb could not start";
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // `DISPLAY` is set, Wayland is unset and the backend is limited to X11, so GTK can only open
    // the private server.
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    // Kills and reaps Xvfb only if it was started.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Registered during static initialisation so the display exists before any test runs; googletest
// takes ownership of the environment.
const auto* const kDisplay = testing::AddGlobalTestEnvironment(new XvfbDisplay);

std::string clipboardText() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string result = text ? text : "<none>";
  g_free(text);
  return result;
}

TEST(GtkClipboard, CopyTextReplacesTheClipboardFromAnyThread) {
  installGtkClipboard();
  GMainContext* main = g_main_context_default();
  // Acquiring the default context makes this thread the main loop's owner, which decides whether
  // `copyText` puts directly or hands off.
  ASSERT_TRUE(g_main_context_acquire(main));

  // On the main loop: put directly.
  EXPECT_TRUE(copyText("первый"));
  EXPECT_EQ(clipboardText(), "первый");

  // From another thread: handed to the main loop, which the caller waits for.
  const std::string long_text = std::string(8192, 'x') + "\n\tЁ";
  GMainLoop* loop = g_main_loop_new(main, FALSE);
  bool copied = false;
  // The worker's `copyText` blocks until the main loop runs its handoff, so the main thread must
  // be inside `g_main_loop_run`. The idle quit is queued only after the copy returns, so the loop
  // cannot end early.
  std::thread worker([&] {
    copied = copyText(long_text);
    g_idle_add(
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_TRUE(copied);
  EXPECT_EQ(clipboardText(), long_text);

  // Text that is not UTF-8 never reaches the clipboard.
  EXPECT_FALSE(copyText("bad \xC3"));
  EXPECT_EQ(clipboardText(), long_text);

  g_main_context_release(main);
  // Removes the GTK writer so later code does not reach a torn-down display.
  setClipboardWriter(nullptr);
}

}  // namespace
