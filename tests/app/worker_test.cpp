/*
 * Exercises a job queue that runs jobs one at a time: jobs run in posting order even from several
 * threads, a throwing or empty job does not stop later ones, destruction runs every job still
 * queued, and a job posted from inside a job goes to the back of the queue.
 */
#include "app/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(Worker, JobsFromSeveralThreadsRunOneAtATimeInPostingOrder) {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    Worker worker;
    std::vector<std::thread> posters;
    std::mutex postMutex;
    std::vector<int> posted;
    // Four threads post 50 jobs each, 200 in all; holding postMutex across both push_back and post
    // makes posted exactly the queue order.
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          const int tag = t * 1000 + i;
          // Record the posting order under the same lock as the post itself.
          std::lock_guard lock(postMutex);
          posted.push_back(tag);
          worker.post([&, tag] {
            // A nonzero count before the increment means another job was still running.
            if (running.fetch_add(1) != 0) overlapped = true;
            {
              std::lock_guard l(mutex);
              order.push_back(tag);
            }
            running.fetch_sub(1);
          });
        }
      });
    }
    for (auto& p : posters) p.join();
    std::promise<void> done;
    // This last job runs after all 200, so order is complete once done is signalled.
    worker.post([&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(order, posted);
  }
  EXPECT_FALSE(overlapped);
}

TEST(Worker, ThrowingOrEmptyJobIsFollowedByTheNextJob) {
  Worker worker;
  std::promise<int> result;
  worker.post([] { throw std::runtime_error("boom"); });
  worker.post(Worker::Job());
  worker.post([] { throw 42; });
  worker.post([&] { result.set_value(7); });
  EXPECT_EQ(result.get_future().get(), 7);
}

TEST(Worker, DestructionDrainsQueuedJobs) {
  std::atomic<int> ran{0};
  {
    Worker worker;
    std::promise<void> gate;
    auto open = gate.get_future().share();
    // The first job blocks on the gate, so all 20 increments are queued behind it before any can
    // run.
    worker.post([open] { open.wait(); });
    for (int i = 0; i < 20; ++i) worker.post([&] { ++ran; });
    gate.set_value();
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(Worker, JobPostedByAJobRunsAfterJobsAlreadyQueued) {
  std::vector<std::string> order;
  {
    Worker worker;
    std::promise<void> gate;
    auto open = gate.get_future().share();
    worker.post([&, open] {
      open.wait();
      order.push_back("first");
      // Posted while "second" already waits in the queue, so it lands after it.
      worker.post([&] { order.push_back("posted by first"); });
    });
    worker.post([&] { order.push_back("second"); });
    gate.set_value();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}
