// Detached tasks for the asynchronous commands.
//
// Every task gets a thread of its own. Commands without a time limit (a
// send to a server that never answers) can then block for as long as they
// like without holding up later tasks; a fixed pool would starve.
#pragma once

#include <functional>

namespace tavelin::tasks {

// Starts `work` on a new detached thread. Never waits, never cancels.
// Returns false when the thread could not be started (work not run).
bool spawn(std::function<void()> work);

}  // namespace tavelin::tasks
