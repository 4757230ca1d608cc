#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How runProcess starts and watches one child. Every field is optional.
struct ProcOptions {
  // Set in the child's environment, replacing inherited values.
  std::map<std::string, std::string> env;
  // Removed from the inherited environment.
  std::vector<std::string> unsetEnv;
  // Written to the child's standard input when feedStdin is set; otherwise
  // the child reads /dev/null.
  std::string stdinData;
  bool feedStdin = false;
  // Every raw chunk of merged stdout/stderr, in order, as soon as it is read.
  std::function<void(std::string_view)> onOutput;
  // Called at most every tickMs (350 ms unless set) while the child runs.
  std::function<void()> onTick;
  int32_t tickMs = 350;
  // Polled while the child runs; true kills it and marks the run timed out.
  std::function<bool()> shouldStop;
  // Set from any thread; the run kills the child and reports cancelled.
  std::shared_ptr<std::atomic<bool>> cancel;
  // Wall-clock limit in milliseconds; 0 or less means none.
  int32_t timeoutMs = 0;
  // Empty: the folder that holds the program.
  std::filesystem::path workDir;
  // Start and return at once; nothing is waited for or collected.
  bool detached = false;
  // Detached only: receives the child's stdout and stderr; empty: /dev/null.
  std::filesystem::path logPath;
};

struct ProcResult {
  // The child's exit status; 1 when it did not exit normally by itself.
  int32_t exitCode = 1;
  // Merged stdout/stderr: the most recent bytes (bounded), UTF-8-cleaned.
  std::string output;
  bool cancelled = false;
  // Ended by timeoutMs or by shouldStop.
  bool timedOut = false;
  // The program or a path needed to start it does not exist.
  bool notFound = false;
  bool startFailed = false;
  // With startFailed: the system's error text, or "pipe".
  std::string error;
};

// Runs program (a full path, not searched on PATH) with args in a process
// group of its own and blocks until it has ended and been reaped (or, when
// detached, until it has started). Never throws; callbacks run on the
// calling thread and their exceptions are swallowed.
ProcResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ProcOptions& options = {});

// Termination: ends every child that a runProcess call is waiting for (its
// whole process group, SIGKILL) and makes every later call return at once
// as cancelled without starting anything. Waits up to `wait` for the ended
// children to be reaped by their callers. Detached children are not
// touched. Callable from any thread; a second call only waits again.
void stopAllProcesses(std::chrono::milliseconds wait);

// Children that runProcess calls are waiting for right now.
int liveProcessCount();
