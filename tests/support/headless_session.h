#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"

extern char** environ;

// The bundle's executable run with --headless as a live session: requests
// are written to its standard input one line at a time while its standard
// output is collected, so a test can wait for what the timer publishes
// between requests. Inherits the test's environment plus `env`.
class HeadlessSession {
 public:
  HeadlessSession(const std::string& executable, const std::string& workDir,
                  const std::map<std::string, std::string>& env) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (!env.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = executable, flag = "--headless";
    char* argv[] = {exe.data(), flag.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (workDir + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { readLines(fd); });
  }

  ~HeadlessSession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    if (reader_.joinable()) reader_.join();
    if (input_ >= 0) ::close(input_);
  }
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(const JSON& request) {
    const std::string line = request.dump() + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(input_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // How many messages have arrived so far; a start index for waitFor.
  size_t count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  // The first message at index `from` or later that matches; null when none
  // arrives before the timeout.
  JSON waitFor(const std::function<bool(const JSON&)>& match, size_t from = 0,
               std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    JSON found;
    changed_.wait_for(lock, timeout, [&] {
      for (size_t i = from; i < messages_.size(); ++i)
        if (match(messages_[i])) {
          found = messages_[i];
          return true;
        }
      return closed_;
    });
    return found;
  }

  JSON waitReply(long long id) {
    return waitFor([id](const JSON& m) { return m.value("type", "") == "rpc" && m["id"] == id; });
  }

  // The record of a state event at index `from` or later that matches.
  JSON waitState(const std::function<bool(const JSON&)>& match, size_t from = 0) {
    const JSON event = waitFor(
        [&](const JSON& m) {
          return m.value("type", "") == "event" && m.value("channel", "") == "state" &&
                 match(m["data"]);
        },
        from);
    return event.is_null() ? event : event["data"];
  }

  // Ends the input without waiting for the application to exit.
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Sends a signal to the application.
  void signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
  }

  // Ends the input; the application answers what it was asked and exits.
  // Returns its exit status (-1 when it did not exit normally).
  int finish() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0 || exited_) return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    exited_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
  }

  std::vector<JSON> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  void readLines(int fd) {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t lf;
      while ((lf = pending.find('\n')) != std::string::npos) {
        JSON message = JSON::parse(pending.substr(0, lf), nullptr, false);
        pending.erase(0, lf + 1);
        {
          std::lock_guard lock(mutex_);
          messages_.push_back(std::move(message));
        }
        changed_.notify_all();
      }
    }
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JSON> messages_;
  bool closed_ = false;
};
