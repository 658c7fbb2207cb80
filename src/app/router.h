// CommandRouter: the 56 commands of the command surface.
//
// The commands are one declarative table (name, thread, handler) in
// router.cc; each handler decodes its arguments in the documented order and
// calls the subsystem that implements it. Store commands run on the calling
// thread (the shell's main thread) in arrival order; the others run as
// detached tasks and answer from their own thread.
//
// Every failure of a command, including an exception, becomes that call's
// rejection text: a call is always answered.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "base/credential_store.h"
#include "shell/shell.h"

namespace tavelin {

class CommandRouter {
 public:
  // `database` yields the registered store handle, or nullptr before setup.
  // `credentials` keeps the sync sign-in token; its calls come only from
  // task threads. Without one, tokens are kept in memory for the process.
  explicit CommandRouter(std::function<std::shared_ptr<db::Database>()> database,
                         std::shared_ptr<CredentialStore> credentials = nullptr);

  // Handles one call; returns false (touching nothing) for an unknown name.
  bool handle(shell::Call call) const;

  // True when `name` is one of the 56 commands.
  static bool knows(std::string_view name);

  // The names of the 56 commands, in table order.
  static std::vector<std::string_view> names();

  // Runs a known command to completion on the calling thread, tasks
  // included, and answers through the call's responder. For tools and tests.
  void run_here(shell::Call call) const;

 private:
  std::function<std::shared_ptr<db::Database>()> database_;
  std::shared_ptr<CredentialStore> credentials_;  // never null
};

}  // namespace tavelin
