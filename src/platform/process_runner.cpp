#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/utf8_clean.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPassMs = 120;
constexpr size_t kChunkBytes = 8192;
constexpr size_t kOutputTrigger = 400000;
constexpr size_t kOutputKept = 250000;
// Reads of one drain: a writer faster than us (a grandchild that keeps the
// pipe full) must not keep the loop from its time-out and cancel checks.
constexpr int kDrainReads = 64;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The application's environment with unsetEnv removed and env applied, as
// NAME=value strings in byte order of the names. A repeated name keeps its
// first value; malformed entries are skipped.
std::vector<std::string> childEnvironment(const ProcOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  for (const auto& name : options.unsetEnv) vars.erase(name);
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> nullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child leads a new process group (so a kill reaches its own children
// too) and gets SIGPIPE back at its default action.
void setAttributes(SpawnSetup& setup) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
}

// Pipe ends are close-on-exec so that children started meanwhile by other
// threads do not hold them open.
bool makePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// The child is gone or about to be; reaps it, retrying interrupted waits.
int waitBlocking(pid_t pid) {
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// The children that runProcess calls are waiting for, so that termination
// can end them: a tool left running after the application would keep, for
// example, a password in its arguments.
struct LiveChildren {
  std::mutex mutex;
  std::condition_variable reaped;
  std::set<pid_t> pids;
  int starting = 0;  // calls between the stopping check and registerChild
  bool stopping = false;
};

LiveChildren& liveChildren() {
  // Never destroyed: callers may still run while the process ends.
  static auto* children = new LiveChildren();
  return *children;
}

bool stopping() {
  LiveChildren& live = liveChildren();
  std::lock_guard lock(live.mutex);
  return live.stopping;
}

// A child that starts after termination began is ended at once.
void registerChild(pid_t pid) {
  LiveChildren& live = liveChildren();
  std::lock_guard lock(live.mutex);
  live.pids.insert(pid);
  if (live.stopping) killGroup(pid);
}

// Held from the stopping check until the child is registered (or did not
// start), so that termination also waits for a child being started: one
// it did not see would outlive the application.
class StartSlot {
 public:
  StartSlot() {
    LiveChildren& live = liveChildren();
    std::lock_guard lock(live.mutex);
    open_ = !live.stopping;
    if (open_) ++live.starting;
  }
  ~StartSlot() { release(); }
  StartSlot(const StartSlot&) = delete;
  StartSlot& operator=(const StartSlot&) = delete;

  bool open() const { return open_; }

  void release() {
    if (!open_) return;
    open_ = false;
    LiveChildren& live = liveChildren();
    {
      std::lock_guard lock(live.mutex);
      --live.starting;
    }
    live.reaped.notify_all();
  }

 private:
  bool open_ = false;
};

void unregisterChild(pid_t pid) {
  LiveChildren& live = liveChildren();
  {
    std::lock_guard lock(live.mutex);
    live.pids.erase(pid);
  }
  live.reaped.notify_all();
}

void writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads what is available, at most kDrainReads chunks; marks the pipe closed
// at end of output.
void drain(int& fd, ProcResult& result, const ProcOptions& options) {
  char buffer[kChunkBytes];
  for (int reads = 0; fd >= 0 && reads < kDrainReads; ++reads) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      closeFd(fd);
      return;
    }
    if (n < 0) return;
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    result.output.append(chunk);
    if (result.output.size() > kOutputTrigger) {
      result.output.erase(0, result.output.size() - kOutputKept);
    }
    if (options.onOutput) {
      try {
        options.onOutput(chunk);
      } catch (...) {
      }
    }
  }
}

bool stopRequested(const ProcOptions& options) {
  if (!options.shouldStop) return false;
  try {
    return options.shouldStop();
  } catch (...) {
    return false;
  }
}

// One pass's wait of at most 120 ms: until output is readable or, where the
// system offers process descriptors, until the child exits, so that a quick
// child is not charged a full pass after its output has ended.
void waitPass(int outFd, int exitFd) {
  pollfd fds[2];
  nfds_t count = 0;
  if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
  if (exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
  } else {
    ::poll(fds, count, kPassMs);
  }
}

// Waits for the child, collecting output, until it exits or is ended.
void superviseChild(pid_t pid, int& outFd, ProcResult& result, const ProcOptions& options) {
  ::fcntl(outFd, F_SETFL, ::fcntl(outFd, F_GETFL) | O_NONBLOCK);
  int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto start = Clock::now();
  auto lastTick = start;
  // "More than tickMs" with a nanosecond of slack for clock granularity.
  const auto tickInterval = std::chrono::milliseconds(options.tickMs > 0 ? options.tickMs : 350) -
                            std::chrono::nanoseconds(1);
  int status = -1;  // "did not exit normally" when the status is lost
  bool exited = false;
  for (;;) {
    waitPass(outFd, exitFd);
    drain(outFd, result, options);
    int passStatus = 0;
    const pid_t waited = ::waitpid(pid, &passStatus, WNOHANG);
    if (waited == pid) {
      status = passStatus;
      exited = true;
    }
    // Someone else reaped the child; its status is lost.
    if (waited < 0 && errno == ECHILD) exited = true;
    const auto now = Clock::now();
    if (options.onTick && now - lastTick > tickInterval) {
      lastTick = now;
      try {
        options.onTick();
      } catch (...) {
      }
    }
    if (exited) {
      // Ended by termination's kill before this pass could see the request.
      if (stopping() && WIFSIGNALED(status)) result.cancelled = true;
      break;
    }
    bool* flag = nullptr;
    if ((options.cancel && options.cancel->load()) || stopping()) {
      flag = &result.cancelled;
    } else if (options.timeoutMs > 0 &&
               std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() >
                   options.timeoutMs) {
      flag = &result.timedOut;
    } else if (stopRequested(options)) {
      flag = &result.timedOut;
    }
    if (flag) {
      killGroup(pid);
      *flag = true;
      status = waitBlocking(pid);
      break;
    }
  }
  drain(outFd, result, options);
  closeFd(outFd);
  closeFd(exitFd);
  if (!result.cancelled && !result.timedOut) {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
}

ProcResult startFailure(int err) {
  ProcResult result;
  result.startFailed = true;
  result.notFound = err == ENOENT;
  result.error = std::strerror(err);
  return result;
}

}  // namespace

ProcResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ProcOptions& options) {
  ProcResult result;
  // The application is ending: nothing new starts.
  StartSlot slot;
  if (!options.detached && !slot.open()) {
    result.cancelled = true;
    return result;
  }
  if (::access(program.c_str(), X_OK) != 0) return startFailure(errno);

  std::vector<std::string> argStrings;
  argStrings.reserve(args.size() + 1);
  argStrings.push_back(program.string());
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = nullTerminated(argStrings);
  std::vector<std::string> envStrings = childEnvironment(options);
  std::vector<char*> envp = nullTerminated(envStrings);

  SpawnSetup setup;
  setAttributes(setup);

  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  const std::string logPath = options.logPath.string();
  if (!options.detached) {
    if (!makePipe(out)) {
      result.startFailed = true;
      result.error = "pipe";
      return result;
    }
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], 2);
    posix_spawn_file_actions_addclose(&setup.actions, out[0]);
    posix_spawn_file_actions_addclose(&setup.actions, out[1]);
  } else {
    if (!logPath.empty() && options.logPath.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(options.logPath.parent_path(), ec);
    }
    posix_spawn_file_actions_addopen(&setup.actions, 1,
                                     logPath.empty() ? "/dev/null" : logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  }
  if (options.feedStdin) {
    if (!makePipe(in)) {
      closeFd(out[0]);
      closeFd(out[1]);
      result.startFailed = true;
      result.error = "pipe";
      return result;
    }
    posix_spawn_file_actions_adddup2(&setup.actions, in[0], 0);
    posix_spawn_file_actions_addclose(&setup.actions, in[0]);
    posix_spawn_file_actions_addclose(&setup.actions, in[1]);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }

  const std::string workDir =
      options.workDir.empty() ? program.parent_path().string() : options.workDir.string();
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());
  // The child changes folder before the program is loaded, so a relative
  // program path is resolved against the caller's folder first.
  std::error_code ec;
  const std::filesystem::path exePath =
      program.is_relative() && !workDir.empty() ? std::filesystem::absolute(program, ec) : program;

  // Only the standard streams reach the tool: the application's own
  // descriptors (its sockets, pipes and files) would stay open in it.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, exePath.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  closeFd(out[1]);
  closeFd(in[0]);
  if (rc != 0) {
    closeFd(out[0]);
    closeFd(in[1]);
    return startFailure(rc);
  }

  if (!options.detached) registerChild(pid);
  slot.release();
  if (options.feedStdin) {
    ::signal(SIGPIPE, SIG_IGN);
    writeAll(in[1], options.stdinData);
    closeFd(in[1]);
  }
  if (options.detached) {
    result.exitCode = 0;
    return result;
  }
  superviseChild(pid, out[0], result, options);
  unregisterChild(pid);
  result.output = utf8Clean(result.output);
  return result;
}

void stopAllProcesses(std::chrono::milliseconds wait) {
  LiveChildren& live = liveChildren();
  std::unique_lock lock(live.mutex);
  live.stopping = true;
  for (pid_t pid : live.pids) killGroup(pid);
  live.reaped.wait_for(lock, wait, [&] { return live.pids.empty() && live.starting == 0; });
}

int liveProcessCount() {
  LiveChildren& live = liveChildren();
  std::lock_guard lock(live.mutex);
  return static_cast<int>(live.pids.size());
}
