#pragma once

#include <memory>
#include <string>

class Store;
class Backend;
class Updater;
class Toolchain;
class Devices;
class Model;
class Worker;

// The application's object graph, built once on the main thread and never
// destroyed before the process ends.
struct AppGraph {
  std::string toolsDir;
  std::string rendererDir;
  std::string dataDir;
  Store* store = nullptr;
  Backend* backend = nullptr;
  Updater* updater = nullptr;
  Toolchain* toolchain = nullptr;
  Devices* devices = nullptr;
  Model* model = nullptr;
  Worker* worker = nullptr;
};

// The exit status of a start refused because another process works on the
// same data folder.
constexpr int kExitDataFolderBusy = 2;

// Makes this process the only one that works on the data folder until it
// ends (its lock, see platform/data_folder_lock.h), so that the journal and
// the store are written by one process only. "" when it may go on, else the
// Russian refusal. Called before startApplication, which reads and writes
// the folder.
std::string claimDataFolder();

// Start-up shared by both shells: the tools-folder variable, SIGPIPE
// ignored, the data folder, the object graph in order and the dispatch
// context. resourcesDir holds "renderer" and "tools".
AppGraph& startApplication(const std::string& resourcesDir);

// Posts the start-up preparation job on the worker.
void postPreparationJob();

// Queues one pass that settles the operations left unsettled, unless one
// is queued or nothing waits. Called after every answered call (a pass
// running then queues none), and with retryAnswered by the retry timer:
// that pass also asks again what the service answered earlier in this run.
void postSettlementJob(bool retryAnswered = false);

// One tick of the 3-second device timer: queues a silent device refresh
// unless one is already waiting.
void deviceTimerTick();

// Ends every running tool (their whole process groups) and keeps new ones
// from starting, then waits briefly for them to be gone. Requests still
// running or queued fail fast and are answered.
void stopRunningTools();

// The shell-neutral part of termination: nothing more reaches the page and
// running tools are ended. Nothing waits for the worker.
void beginTermination();

// Ends the process with status once the main loop has ended: output is
// flushed, but no static object is destroyed while the worker or a request
// thread may still be using it.
[[noreturn]] void exitApplication(int status);
