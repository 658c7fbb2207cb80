#include "base/tasks.h"

#include <system_error>
#include <utility>

namespace tavelin::tasks {

bool spawn(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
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
