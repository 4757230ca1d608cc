#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

extern char** environ;

// The plain way to run a program and take its output, the baseline the
// benchmarks hold our code against: posix_spawnp with standard output and
// error on one pipe, the pipe read to its end, then waitpid. Returns the exit
// status (-1 when the program could not run or did not exit); *bytes gets
// the length of the output.
inline int bareSpawn(char* const argv[], size_t* bytes = nullptr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  static char buffer[65536];
  size_t total = 0;
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (bytes) *bytes = total;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
