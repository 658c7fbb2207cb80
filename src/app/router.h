// CommandRouter: the commands of the command surface.
//
// The commands are one declarative table (name, thread, handler) in
// router.cc; each handler decodes its arguments in the documented order and
// calls the subsystem that implements it. Store commands run one at a time
// in arrival order on the router's one store thread, so that the caller
// (the shell's main loop) only queues them, even for records of many
// megabytes; the others run as detached tasks. Either way the answer comes
// from the thread that ran the command.
//
// Every failure of a command, including an exception, becomes that call's
// rejection text: a call is always answered.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "assistant/relay.h"
#include "base/credential_store.h"
#include "http/held_bodies.h"
#include "base/tasks.h"
#include "db/database.h"
#include "shell/shell.h"

namespace tavelin {

class CommandRouter {
 public:
  // `database` yields the registered store handle, or nullptr before setup.
  // `credentials` keeps the secrets (the sync sign-in token, the
  // assistant's API key); its calls come only from task threads. Without
  // one, secrets are kept in memory for the process. `relay` says where the
  // assistant's requests go. `held` keeps the response bodies of the
  // window's own send command for the shell to serve; without one the
  // router keeps its own.
  explicit CommandRouter(std::function<std::shared_ptr<db::Database>()> database,
                         std::shared_ptr<CredentialStore> credentials = nullptr, assistant::RelayOptions relay = {},
                         std::shared_ptr<HeldBodies> held = nullptr);

  // Handles one call; returns false (touching nothing) for an unknown name.
  bool handle(shell::Call call) const;

  // True when `name` is one of the commands.
  static bool knows(std::string_view name);

  // The names of the 56 commands, in table order.
  static std::vector<std::string_view> names();

  // Runs a known command to completion on the calling thread, tasks
  // included, and answers through the call's responder. For tools and tests.
  void run_here(shell::Call call) const;

  // The bodies held for the window.
  const std::shared_ptr<HeldBodies>& held() const { return shared_->held; }

 private:
  // Constant after construction; shared with the tasks, which may outlive
  // a copy of the router.
  struct Shared {
    std::function<std::shared_ptr<db::Database>()> database;
    std::shared_ptr<CredentialStore> credentials;
    assistant::RelayOptions relay;
    std::shared_ptr<HeldBodies> held;
    // Where store commands run; its thread lives as long as the router.
    std::unique_ptr<tasks::Serial> store_thread;
  };
  std::shared_ptr<const Shared> shared_;
};

}  // namespace tavelin
