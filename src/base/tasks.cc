#include "base/tasks.h"

#include <system_error>
#include <thread>

namespace tavelin::tasks {

bool spawn(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tavelin::tasks
