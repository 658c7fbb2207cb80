// Start-up order: configuration (on a joined thread with an 8 MiB stack),
// shell, event loop; when the loop is ready the shell opens the window
// "main" and calls the setup hook, which prepares the store. Commands are
// delivered on the main thread only after the hook has returned, so no
// command ever finds the store missing.
#include "app/app.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/acl.h"
#include "base/allocator.h"
#include "app/assets.h"
#include "app/config.h"
#include "app/router.h"
#include "app/scheme_server.h"
#include "app/setup.h"
#include "shell/secret_service.h"
#include "shell/shell.h"

namespace tavelin {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

shell::Config build_config() {
  shell::Config c;
  c.product_name = config::kProductName;
  c.version = config::kVersion;
  c.identifier = config::kIdentifier;
  c.scheme = config::kScheme;
  c.host = config::kHost;
  c.entry_path = config::kEntryPage;
#ifdef TAVELIN_DEV
  c.dev_url = config::kDevUrl;
#endif
  c.deep_link_schemes = {std::string(config::kDeepLinkScheme)};
  if (std::optional<std::string> data_dir = default_data_dir()) c.web_data_dir = *data_dir + "/webview";
  const assets::Icon icon = assets::window_icon();
  c.window = shell::WindowConfig{std::string(config::kWindowLabel),
                                 std::string(config::kWindowTitle),
                                 config::kWindowWidth,
                                 config::kWindowHeight,
                                 config::kWindowMinWidth,
                                 config::kWindowMinHeight,
                                 icon.width,
                                 icon.height,
                                 icon.rgba};
  c.serve = serve_interface;
  c.allow_builtin = acl::allowed;
  // Missing only from a broken build; the shell then refuses to start.
  c.page_transport_script = assets::injected_script("page-transport.js").value_or("");
  c.relay_script = assets::injected_script("relay.js").value_or("");
  c.close_flush_script = assets::injected_script("close-flush.js").value_or("");
  return c;
}

// Automation builds (tests only) may send the assistant's requests to a
// loopback stand-in of the provider named in the environment; release
// builds never read the setting, and the page can never set it.
assistant::RelayOptions relay_options() {
  assistant::RelayOptions options;
#ifdef TAVELIN_AUTOMATION
  const char* endpoint = std::getenv("TAVELIN_TEST_ASSISTANT_ENDPOINT");
  if (endpoint && *endpoint) options.endpoint = endpoint;
#endif
  return options;
}

struct ContextJob {
  shell::Config config;
};

void* create_context(void* arg) {
  static_cast<ContextJob*>(arg)->config = build_config();
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  // Everything the program and its web processes (which inherit this) make
  // under the data directory holds the user's requests, cookies and
  // caches: it is the user's alone, folders 0700 and files 0600.
  ::umask(077);
  tune_allocator();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, create_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 101;
  }
  pthread_setname_np(thread, "tavelin-context");
  pthread_join(thread, nullptr);

  // Registered by the setup hook before any call is delivered; read-only after.
  auto database = std::make_shared<std::shared_ptr<db::Database>>();
  // The sign-in token and the assistant's key go to the desktop's keyring.
  CommandRouter router([database] { return *database; }, std::make_shared<shell::SecretServiceStore>(),
                       relay_options());

  auto setup = [database]() -> std::optional<std::string> {
    auto store = prepare_store(default_data_dir());
    if (!store.ok()) return store.error();
    *database = std::move(store).value();
    return std::nullopt;
  };
  job.config.held_bodies = router.held();
  auto invoke = [router](shell::Call call) { return router.handle(std::move(call)); };
  return shell::run(job.config, setup, invoke, argc, argv);
}

}  // namespace tavelin
