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

// Start-up shared by both shells: the tools-folder variable, SIGPIPE
// ignored, the data folder, the object graph in order and the dispatch
// context. resourcesDir holds "renderer" and "tools".
AppGraph& startApplication(const std::string& resourcesDir);

// Posts the start-up preparation job on the worker.
void postPreparationJob();

// One tick of the 3-second device timer: queues a silent device refresh
// unless one is already waiting.
void deviceTimerTick();

// The shell-neutral part of termination: nothing more reaches the page and
// running tools are asked to stop. Nothing waits for the worker.
void beginTermination();
