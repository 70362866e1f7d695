// The database lock serves its callers in the order they asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "db/db_handle.hpp"

namespace velmora::db {
namespace {

using namespace std::chrono_literals;

// A thread that takes the lock again right after letting it go (as the indexer does
// batch after batch) does not get it back while another caller is waiting.
TEST(FairLock, AWaitingCallerRunsBetweenTwoBatches) {
  FairMutex mutex;
  std::atomic<int> batches_after_wait{-1};
  std::atomic<int> batches{0};
  std::atomic<bool> done{false};
  std::jthread indexer([&] {
    while (!done) {
      std::lock_guard guard(mutex);
      ++batches;
      std::this_thread::sleep_for(1ms);
    }
  });
  while (batches < 3) std::this_thread::yield();
  const int before = batches;
  {
    std::lock_guard guard(mutex);
    batches_after_wait = batches - before;
  }
  done = true;
  // With tickets the command waits for at most the batch in hand and the one that asked
  // before it.
  EXPECT_LE(batches_after_wait.load(), 2);
}

TEST(FairLock, CallersAreServedInTurn) {
  FairMutex mutex;
  std::vector<int> order;
  mutex.lock();
  std::vector<std::jthread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      std::lock_guard guard(mutex);
      order.push_back(i);
    });
    std::this_thread::sleep_for(20ms);  // each asks after the previous one
  }
  mutex.unlock();
  callers.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace velmora::db
