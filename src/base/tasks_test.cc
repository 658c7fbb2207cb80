#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tavelin::tasks {
namespace {

// Waits until a thread has gone idle after its task (bounded by the
// keeping time, which is far longer than a task's return takes).
void wait_for_an_idle_thread() {
  while (idle_threads() == 0) std::this_thread::yield();
}

TEST(Spawn, ShortTasksOneAfterAnotherReuseAThread) {
  std::promise<void> first;
  ASSERT_TRUE(spawn([&] { first.set_value(); }));
  first.get_future().wait();
  wait_for_an_idle_thread();
  const size_t before = spawned_threads();
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    ASSERT_TRUE(spawn([&] { done.set_value(); }));
    done.get_future().wait();
    wait_for_an_idle_thread();
  }
  EXPECT_EQ(spawned_threads(), before);
}

TEST(Spawn, ABlockedTaskNeverHoldsUpTheNext) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(spawn([&, released] {
      ++blocked;
      released.wait();
    }));
  }
  std::promise<void> ran;
  ASSERT_TRUE(spawn([&] { ran.set_value(); }));
  ran.get_future().wait();  // would hang if the blocked tasks held every thread
  release.set_value();
  SUCCEED();
}

}  // namespace
}  // namespace tavelin::tasks
