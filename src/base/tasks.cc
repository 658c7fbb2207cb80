#include "base/tasks.h"

#include <system_error>
#include <utility>

namespace tavelin::tasks {

namespace {

// The kept threads: `idle` of them wait for `handed`, one item at a time.
// Never destroyed, so a kept thread outliving main() finds it intact.
struct Kept {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> handed;  // guarded by mu; never longer than idle
  size_t idle = 0;                           // guarded by mu
  size_t started = 0;                        // guarded by mu
};

Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

void keep_running(std::function<void()> work) {
  Kept& k = kept();
  while (true) {
    work();
    work = nullptr;
    std::unique_lock lock(k.mu);
    ++k.idle;
    if (!k.cv.wait_for(lock, kIdleKeep, [&] { return !k.handed.empty(); })) {
      --k.idle;
      return;
    }
    work = std::move(k.handed.front());
    k.handed.pop_front();
    --k.idle;
  }
}

}  // namespace

bool spawn(std::function<void()> work) {
  Kept& k = kept();
  {
    std::lock_guard lock(k.mu);
    // Each idle thread takes one handed item, so hand over only while
    // there are more idle threads than items already waiting.
    if (k.idle > k.handed.size()) {
      k.handed.push_back(std::move(work));
      k.cv.notify_one();
      return true;
    }
    ++k.started;
  }
  try {
    std::thread(keep_running, std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(k.mu);
    --k.started;
    return false;
  }
}

size_t spawned_threads() {
  Kept& k = kept();
  std::lock_guard lock(k.mu);
  return k.started;
}

size_t idle_threads() {
  Kept& k = kept();
  std::lock_guard lock(k.mu);
  return k.idle - k.handed.size();
}

bool Serial::post(std::function<void()> work) {
  {
    std::lock_guard start(start_mu_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread(loop, state_);
      } catch (const std::system_error&) {
        return false;
      }
    }
  }
  {
    std::lock_guard lock(state_->mu);
    state_->queue.push_back(std::move(work));
  }
  state_->cv.notify_one();
  return true;
}

void Serial::loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mu);
  while (true) {
    state->cv.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    if (state->queue.empty()) return;
    std::function<void()> work = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
}

Serial::~Serial() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->cv.notify_one();
  if (!thread_.joinable()) return;
  // The last owner may let go from inside a queued item; that thread
  // cannot join itself and ends once the queue is empty.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace tavelin::tasks
