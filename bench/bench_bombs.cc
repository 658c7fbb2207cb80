// bench_bombs: hostile bodies through execute_request, as whole processes.
//
//   build/bench/bench_bombs
//
// Each figure is one tavelin-cmd execute_request process (command in,
// RequestResponse JSON out) against the loopback test server, with its
// wall time and peak resident memory, beside the curl command line
// inflating the same body to /dev/null (`curl --compressed`), and beside
// tavelin-cmd answering a tiny body (the process's own floor):
//
//   - a gzip body of about 1 MB that inflates to 1 GiB, without a limit
//     and with `timeout` 2000;
//   - the same nested in gzip twice, and 1 GiB of zeros in brotli;
//   - a body that never ends, without a limit, and one that stalls after
//     its head with `timeout` 2000.
//
// Prints figures; asserts nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "http/compressed_bodies.h"
#include "http/loopback_servers.h"

extern char** environ;

namespace {

using tavelin::http::testing::gzipped;
using tavelin::http::testing::LoopbackServer;
using tavelin::http::testing::zeros_brotli;
using tavelin::http::testing::zeros_deflated;

struct Outcome {
  double seconds = 0;
  long peak_kib = 0;
  std::string first_bytes;  // the start of what the process printed
};

// Runs `argv`, its standard output to `out_path`; waits and measures.
Outcome run(const std::vector<std::string>& argv, const std::string& out_path) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Outcome o;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    o.first_bytes = "cannot start " + argv[0];
    return o;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.peak_kib = usage.ru_maxrss;
  std::ifstream in(out_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The answer's error, when there is one, says the most.
  const size_t error = text.find("\"error\":");
  o.first_bytes = error != std::string::npos ? text.substr(error, 70) : text.substr(0, 70);
  while (!o.first_bytes.empty() && o.first_bytes.back() == '\n') o.first_bytes.pop_back();
  return o;
}

std::string config_json(const std::string& url, long timeout_ms) {
  std::string c = "{\"config\":{\"method\":\"GET\",\"url\":\"" + url + "\",\"headers\":{}";
  if (timeout_ms >= 0) c += ",\"timeout\":" + std::to_string(timeout_ms);
  return c + "}}";
}

void print(const char* label, const Outcome& o) {
  std::printf("  %-34s %7.2f s  %8.1f MiB peak  %s\n", label, o.seconds, o.peak_kib / 1024.0, o.first_bytes.c_str());
}

std::string coded(const std::string& s) {
  std::string out;
  for (const char c : s) out += c == ' ' ? std::string("%20") : c == ',' ? std::string("%2C") : std::string(1, c);
  return out;
}

}  // namespace

int main() {
  const auto python = tavelin::http::testing::find_python();
  if (!python) {
    std::fprintf(stderr, "python3 is missing\n");
    return 1;
  }
  auto started = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "loopback_server.py");
  if (!started.ok()) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  auto server = std::move(started).value();
  tavelin::testing::TempDir tmp;
  const std::string tool = std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd";
  const std::string data = tmp.file("data");
  const std::string out = tmp.file("out");

  struct Body {
    const char* label;
    const char* encoding;
    std::string bytes;
  } bodies[] = {
      {"gzip, 1 GiB of zeros", "gzip", zeros_deflated(1024, true)},
      {"gzip inside gzip, 1 GiB", "gzip, gzip", gzipped(zeros_deflated(1024, true))},
      {"br, 1 GiB of zeros", "br", zeros_brotli(1024)},
  };
  std::printf("hostile bodies: one process each; wall time, peak resident memory, outcome\n");
  print("tavelin-cmd, 2-byte body (floor)", run({tool, "--data-dir", data, "execute_request",
                                                  config_json(server->url("/bytes?hex=6f6b"), -1)},
                                                 out));
  for (const Body& b : bodies) {
    const std::string path = tmp.file(std::string("body-") + b.encoding);
    std::ofstream(path, std::ios::binary) << b.bytes;
    const std::string url = server->url("/file?path=" + path + "&encoding=" + coded(b.encoding));
    std::printf("%s (%.2f MB on the wire)\n", b.label, b.bytes.size() / 1e6);
    print("tavelin-cmd, no time limit", run({tool, "--data-dir", data, "execute_request", config_json(url, -1)}, out));
    print("tavelin-cmd, timeout 2000", run({tool, "--data-dir", data, "execute_request", config_json(url, 2000)}, out));
    print("curl --compressed -o /dev/null", run({"curl", "-s", "--compressed", "-o", "/dev/null", url}, out));
  }
  std::printf("a body that never ends\n");
  print("tavelin-cmd, no time limit",
        run({tool, "--data-dir", data, "execute_request", config_json(server->url("/endless"), -1)}, out));
  std::printf("a body that stalls after its head\n");
  print("tavelin-cmd, timeout 2000",
        run({tool, "--data-dir", data, "execute_request", config_json(server->url("/never-ends"), 2000)}, out));
  print("curl -m 2 -o /dev/null", run({"curl", "-s", "-m", "2", "-o", "/dev/null", server->url("/never-ends")}, out));
  return 0;
}
