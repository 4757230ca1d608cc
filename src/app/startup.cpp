#include "app/startup.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app_context.h"
#include "app/page_bridge.h"
#include "app/settlement_timer.h"
#include "app/updater.h"
#include "app/worker.h"
#include "apple/toolchain.h"
#include "backend/backend.h"
#include "backend/store.h"
#include "devices/device_watch.h"
#include "devices/devices.h"
#include "devices/tool_dirs.h"
#include "model/model.h"
#include "platform/data_dir.h"
#include "platform/data_folder_lock.h"
#include "platform/durable_file.h"
#include "platform/env_var.h"
#include "platform/executable_dir.h"
#include "platform/process_runner.h"

namespace {

// A settlement pass queued or running; its own successful calls queue none.
std::atomic<bool> g_settlementQueued{false};
std::atomic<bool> g_settling{false};
// The queued pass also asks again what the service answered in this run.
std::atomic<bool> g_retryAnswered{false};

void settlementJob() {
  g_settling = true;
  g_settlementQueued = false;
  const bool retryAnswered = g_retryAnswered.exchange(false);
  if (g_model) {
    try {
      g_model->settlePending(retryAnswered);
    } catch (...) {
      // Entries that could not be settled wait for the next pass.
    }
  }
  g_settling = false;
}

bool settlementsWait() { return g_model && !g_model->settlements.leftovers().empty(); }

}  // namespace

std::string claimDataFolder() { return lockDataFolder(roamingDir()); }

AppGraph& startApplication(const std::string& resourcesDir) {
  static AppGraph graph;
  graph.toolsDir = resourcesDir + "/tools";
  graph.rendererDir = resourcesDir + "/renderer";

  setenv("ROVIR_ADE_VAZUV_AZE", graph.toolsDir.c_str(), 1);
  std::signal(SIGPIPE, SIG_IGN);
  graph.dataDir = roamingDir();
  ensureDir(graph.dataDir);
  // This process holds the folder's lock: a temporary file of a durable
  // write found here was left by a run killed in the middle of it.
  removeDurableLeftovers(graph.dataDir);

  // Built in this order and never destroyed: threads and tools may still
  // use them while the process ends.
  graph.store = new Store(graph.dataDir);
  graph.backend = new Backend(*graph.store);
  graph.updater = new Updater(*graph.backend);
  graph.updater->emit = [](const JSON& data) {
    pushPage({{"type", "event"}, {"channel", "update"}, {"data", data}});
  };
  graph.toolchain = new Toolchain(graph.dataDir, executableDir());
  graph.devices = new Devices();
  graph.devices->setToolDirs(deviceToolDirs(graph.toolsDir, envVar("PATH")));
  graph.devices->setGoIos(graph.toolchain->goIosPath());
  graph.devices->setGoIosHome(graph.dataDir + "/go-ios");
  graph.model = new Model(*graph.toolchain, *graph.backend, *graph.store, *graph.devices);
  graph.model->emit = [](const std::string& channel, const JSON& data) {
    pushPage({{"type", "event"}, {"channel", channel}, {"data", data}});
  };
  graph.backend->logFailedCall = [model = graph.model](const std::string& line) {
    model->log(line);
  };
  // For comparison runs: the timer lists and names every tick, as it did
  // before the go-ios listener.
  graph.model->deviceWatch->forcePolling = envVar("ZEZADUV58_DEVICE_POLLING") == "1";
  graph.worker = new Worker();
  // Installs left unsettled wait for the server to answer again.
  graph.backend->onAnswered = [] { postSettlementJob(); };

  g_worker = graph.worker;
  g_model = graph.model;
  g_rpc = RpcContext{graph.model, graph.toolchain, graph.backend, graph.updater};
  return graph;
}

void postPreparationJob() {
  if (!g_worker) return;
  g_worker->post([] {
    if (!g_model) return;
    try {
      g_model->prepare();
    } catch (...) {
      // Preparation reports its own failures; start-up always completes.
    }
  });
  // Operations an earlier run left unsettled, once the tools are known;
  // then, while any wait, passes of their own.
  g_settlementQueued = true;
  g_retryAnswered = true;
  g_worker->post(settlementJob);
  static SettlementTimer timer(settlementBackoffFrom(envVar("ZEZADUV58_SETTLEMENT_RETRY_MS")),
                               settlementsWait, [] { postSettlementJob(true); });
  static std::once_flag started;
  std::call_once(started, [] { timer.start(); });
}

void postSettlementJob(bool retryAnswered) {
  if (!g_worker || !g_model) return;
  if (retryAnswered) g_retryAnswered = true;
  if (g_settling && !retryAnswered) return;
  try {
    if (!settlementsWait()) return;
  } catch (...) {
    // The journal cannot be read now: the timer asks again later.
    return;
  }
  bool expected = false;
  if (!g_settlementQueued.compare_exchange_strong(expected, true)) return;
  g_worker->post(settlementJob);
}

void deviceTimerTick() {
  if (!g_worker || !g_model) return;
  bool expected = false;
  if (!g_deviceQueued.compare_exchange_strong(expected, true)) return;
  g_worker->post([] {
    g_deviceQueued = false;
    if (g_model) g_model->deviceTimerRefresh();
  });
}

void stopRunningTools() {
  if (g_model) g_model->requestStop();
  // SIGKILL takes effect at once; the wait only lets the runners reap.
  stopAllProcesses(std::chrono::milliseconds(500));
}

void beginTermination() {
  g_closing = true;
  stopRunningTools();
}

void exitApplication(int status) {
  // A watcher thread that ended after the stop must not be left unjoined.
  if (g_model) g_model->deviceWatch->reapListener();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}
