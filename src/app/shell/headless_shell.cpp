#include "app/shell/headless_shell.h"

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/page_bridge.h"
#include "app/page_shell.h"
#include "app/shell/main_queue.h"
#include "app/shell/termination_signals.h"
#include "app/worker.h"

namespace {

class HeadlessShell final : public PageShell {
 public:
  explicit HeadlessShell(GMainLoop* loop) : loop_(loop) {}

  void runOnMain(std::function<void()> fn) override { mainQueue_.post(std::move(fn)); }

  void deliverToPage(const std::string& jsonText) override {
    std::fwrite(jsonText.data(), 1, jsonText.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Running tools end at once; replies already handed to the main loop
  // are still written (they are queued ahead of the end), later ones are
  // dropped.
  void terminate() override {
    if (terminated_) return;
    terminated_ = true;
    stopDeviceTimer();
    stopRunningTools();
    runOnMain([this] {
      g_closing = true;
      g_main_loop_quit(loop_);
    });
  }

  void stopDeviceTimer() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
  }

  void startDeviceTimer() {
    timer_ = g_timeout_add(
        3000,
        [](gpointer) -> gboolean {
          deviceTimerTick();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }

 private:
  GMainLoop* loop_;
  MainQueue mainQueue_;
  guint timer_ = 0;
  bool terminated_ = false;
};

HeadlessShell* g_headless = nullptr;

// End of input: the page is gone. Running tools end at once, and every
// request already read is answered (one whose tool was ended, or that would
// start one, fails fast as cancelled): queued worker jobs first, then
// detached requests still running; then termination.
void finishAfterPendingRequests(Worker* worker) {
  g_headless->stopDeviceTimer();
  stopRunningTools();
  auto afterDetached = [] {
    g_timeout_add(
        10,
        [](gpointer) -> gboolean {
          if (detachedRequestsInFlight() > 0) return G_SOURCE_CONTINUE;
          // A finished request handed its reply to the main loop before it
          // counted itself out, so the reply is queued ahead of the end.
          g_headless->terminate();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  };
  if (worker) {
    worker->post([afterDetached] { g_headless->runOnMain(afterDetached); });
  } else {
    g_headless->runOnMain(afterDetached);
  }
}

}  // namespace

int runHeadless(AppGraph& graph) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_headless = new HeadlessShell(loop);
  setPageShell(g_headless);
  terminateOnSignals(*g_headless);

  postPreparationJob();
  g_headless->startDeviceTimer();

  Worker* worker = graph.worker;
  std::thread([worker] {
    std::string line;
    while (std::getline(std::cin, line)) {
      g_headless->runOnMain([body = std::move(line)] { receivePageMessage(body); });
      line.clear();
    }
    g_headless->runOnMain([worker] { finishAfterPendingRequests(worker); });
  }).detach();

  g_main_loop_run(loop);
  std::fflush(stdout);
  return 0;
}
