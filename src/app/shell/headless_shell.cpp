#include "app/shell/headless_shell.h"

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/page_bridge.h"
#include "app/page_shell.h"
#include "app/shell/main_queue.h"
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

  void terminate() override {
    if (terminated_) return;
    terminated_ = true;
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    beginTermination();
    g_main_loop_quit(loop_);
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

// End of input: answer what was already asked (queued worker jobs first,
// then detached requests still running), then terminate.
void finishAfterPendingRequests(Worker* worker) {
  auto afterDetached = [] {
    g_timeout_add(
        10,
        [](gpointer) -> gboolean {
          if (detachedRequestsInFlight() > 0) return G_SOURCE_CONTINUE;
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
