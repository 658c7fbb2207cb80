// Detached tasks for the asynchronous commands, and the one serial queue
// on which the store commands run.
//
// Every task runs at once on a thread no other task holds. Commands without
// a time limit (a send to a server that never answers) can then block for
// as long as they like without holding up later tasks; a fixed pool would
// starve. Threads are kept for a while after their task and take the next
// one, so a run of short tasks (one send after another) starts no thread
// each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavelin::tasks {

// Runs `work` on an idle kept thread, or on a new detached one when none is
// idle. Never waits, never cancels. Returns false when no thread was idle
// and none could be started (work not run). A kept thread ends after
// kIdleKeep without work.
bool spawn(std::function<void()> work);

inline constexpr auto kIdleKeep = std::chrono::seconds(30);

// Threads started by spawn so far (kept and ended), and those idle now; for tests.
size_t spawned_threads();
size_t idle_threads();

// Runs posted work one item at a time, in the order posted, on one thread
// of its own, started with the first post. Lets a caller that must not
// block (the window's main loop) hand off work whose order matters.
//
// Thread-safe. The destructor lets the queued work finish, then joins.
class Serial {
 public:
  Serial() = default;
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;
  ~Serial();

  // Queues `work`; returns false (work not queued) when the thread could
  // not be started.
  bool post(std::function<void()> work);

 private:
  // Shared with the thread, so that an owner letting go from inside a
  // queued item leaves the thread a live queue to finish with.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;  // guarded by mu
    bool stopping = false;                    // guarded by mu
  };
  static void loop(std::shared_ptr<State> state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex start_mu_;
  std::thread thread_;  // started under start_mu_
};

}  // namespace tavelin::tasks
