#pragma once

#include <atomic>

class Model;
class Toolchain;
class Backend;
class Updater;
class Worker;

// The dispatch context, set once at start-up and never changed.
struct RpcContext {
  Model* model = nullptr;
  Toolchain* toolchain = nullptr;
  Backend* backend = nullptr;
  Updater* updater = nullptr;
};

extern RpcContext g_rpc;
extern Worker* g_worker;
extern Model* g_model;
// Raised when termination begins; from then on nothing reaches the page.
extern std::atomic<bool> g_closing;
// True while a device-refresh job waits in the worker queue.
extern std::atomic<bool> g_deviceQueued;
