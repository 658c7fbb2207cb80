// Test servers on the loopback interface, for tests and benchmarks only.
//
// Each LoopbackServer runs one script of tests/servers with python3 as a
// child process, on a port the kernel picks (the script prints it first),
// and stops it when the object goes. The child also watches a pipe on its
// standard input, so that it ends with the process that started it even
// when that process crashes. Header-only so that the product's library
// never carries it.
//
// Not thread-safe; start and stop servers from one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

extern char** environ;

namespace tavelin::http::testing {

// Debian's interpreter first: the httpbin package installs there. Then the
// first python3 on PATH. nullopt when there is none.
inline std::optional<std::string> find_python() {
  if (access("/usr/bin/python3", X_OK) == 0) return std::string("/usr/bin/python3");
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    const std::string candidate = dir + "/python3";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

class LoopbackServer {
 public:
  // Starts tests/servers/`script` below `source_dir`. The error says what
  // went wrong, with the script's own first line of output when it printed
  // something other than a port.
  static Result<std::unique_ptr<LoopbackServer>> start(const std::string& python, const std::string& source_dir,
                                                       const std::string& script) {
    const std::string path = source_dir + "/tests/servers/" + script;
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return err("cannot create a pipe for " + script);
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return err("cannot create a pipe for " + script);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>("-u"), const_cast<char*>(path.c_str()),
                    const_cast<char*>("--watch-stdin"), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    if (rc != 0) {
      close(out[0]);
      close(in[1]);
      return err("cannot start " + python + " " + path);
    }
    std::unique_ptr<LoopbackServer> server(new LoopbackServer(pid, in[1]));
    std::string line;
    // A generous bound, only so that a broken script cannot hang the run.
    constexpr int kStartupMs = 30000;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, kStartupMs) <= 0) break;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    const int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535) {
      return err(script + " did not report a port (python: " + python + ", output: \"" + line +
                 "\"); its error, if any, is on standard error above");
    }
    server->port_ = port;
    return server;
  }

  ~LoopbackServer() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

 private:
  LoopbackServer(pid_t pid, int stdin_fd) : pid_(pid), stdin_(stdin_fd) {}

  pid_t pid_;
  int stdin_;  // the write end of the child's standard input
  int port_ = 0;
};

}  // namespace tavelin::http::testing
