/*
 * Writes plain text to the GTK CLIPBOARD selection from any thread. On the main loop the text is
 * offered directly; from another thread a shared job is posted as an idle callback and the caller
 * waits on its condition variable for at most five seconds. GTK holds a heap copy of the text and
 * frees it through releaseText when the selection's contents are replaced or cleared.
 */
#include "app/shell/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/clipboard.h"

namespace {

constexpr auto kMainLoopWait = std::chrono::seconds(5);

// One hand-over to the main loop; shared so that a caller that gave up
// waiting leaves nothing dangling.
struct ClipboardJob {
  std::string text;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ok = false;
};

void provideText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->c_str(), static_cast<gint>(text->size()));
}

void releaseText(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

// Main loop only.
bool putOnClipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  gtk_clipboard_clear(clipboard);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* owned = new std::string(text);
  const gboolean ok =
      gtk_clipboard_set_with_data(clipboard, targets, count, provideText, releaseText, owned);
  if (ok) {
    // A clipboard manager may keep the text after the application ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  } else {
    delete owned;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return ok;
}

}  // namespace

bool gtkClipboardWrite(const std::string& text) {
  if (g_main_context_is_owner(g_main_context_default())) return putOnClipboard(text);
  auto job = std::make_shared<ClipboardJob>();
  job->text = text;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // The data is a heap copy of the shared pointer, deleted by the destroy notify, so the job
        // outlives both this callback and a caller that stopped waiting.
        auto& job = **static_cast<std::shared_ptr<ClipboardJob>*>(data);
        const bool ok = putOnClipboard(job.text);
        {
          std::lock_guard lock(job.mutex);
          job.ok = ok;
          job.done = true;
        }
        job.finished.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<ClipboardJob>(job),
      [](gpointer data) { delete static_cast<std::shared_ptr<ClipboardJob>*>(data); });
  std::unique_lock lock(job->mutex);
  // After a timeout the job may still run later; its result is then lost and the caller gets
  // false.
  job->finished.wait_for(lock, kMainLoopWait, [&] { return job->done; });
  return job->done && job->ok;
}

void installGtkClipboard() { setClipboardWriter(&gtkClipboardWrite); }
