/*
 * Hands functions from any thread to the main thread through a mutex-guarded deque and an eventfd
 * watched by the default main context. Posting appends and bumps the counter, and the watch drains
 * the whole queue in posting order.
 */
#include "app/shell/main_queue.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

MainQueue::MainQueue() {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  g_unix_fd_add(
      wakeFd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<MainQueue*>(self)->drain();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void MainQueue::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  const std::uint64_t one = 1;
  // A full counter still leaves the descriptor readable, so a failed write
  // loses no wakeup.
  [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

void MainQueue::drain() {
  std::uint64_t count = 0;
  // Reading resets the counter, so the descriptor stops being readable until the next post.
  [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The function runs without the lock held, so it may post again.
    fn();
  }
}
