// bench_http: figures for execute_request on the loopback interface.
//
//   build/bench/bench_http [--runs N]
//
// With TAVELIN_BENCH_SMOKE=1: three runs of each and a 1 MiB body.
//
// 1. A tiny GET as whole processes: build/tavelin-cmd execute_request
//    against `curl -s -o /dev/null`, and in-process: the command through
//    the router against a bare libcurl transfer of the same URL.
// 2. A 50 MB body end to end (command in, RequestResponse JSON out, as a
//    tavelin-cmd process) against `curl -o /dev/null`, with the peak
//    resident memory of the command's process.
// 3. Twenty sends to a server that never answers, then list_workspaces and
//    a 21st send through the router: how long each takes to answer.
//
// The server is part of this program (a thread per connection), so that
// its own cost is the same for every client measured. Prints figures;
// asserts nothing.
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/router.h"
#include "smoke.h"
#include "app/setup.h"

// Declared so that posix_spawnp can hand this process's environment to every child it starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes the samples by value, so sorting leaves the caller's order alone; an empty set gives 0,
// and an even count averages the middle two, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
// 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- The loopback server ------------------------------------------------------

class Server {
 public:
  // Binds to the loopback address with port 0 (the zeroed sockaddr), so the kernel picks a free
  // port, read back with getsockname; the accept thread starts last, once listener_ and port_ are
  // set. A failed bind or listen ends the whole program.
  explicit Server(size_t large_size) : large_(large_size, 'x') {
    // Puts a newline at offsets 0, 64, 128 and so on, so the body is lines of 63 x's.
    for (size_t i = 0; i < large_.size(); i += 64) large_[i] = '\n';
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 256) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  // The order matters: stopping_ is set and broadcast first, which releases every /hang handler;
  // shutting down the listener makes accept fail, so accept_loop returns and the join completes;
  // then it waits for active_ to reach 0, since the detached connection threads still use mu_, cv_
  // and large_.
  ~Server() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    accept_thread_.join();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return active_ == 0; });
  }

  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  size_t hanging() const { return hanging_.load(); }

 private:
  // active_ is raised before the thread is started, so the destructor's wait can never miss a
  // connection that has been accepted but has not yet begun.
  void accept_loop() {
    while (true) {
      const int fd = accept(listener_, nullptr, nullptr);
      // After shutdown and close in the destructor, accept fails and the loop ends.
      if (fd < 0) return;
      {
        std::lock_guard lock(mu_);
        ++active_;
      }
      std::thread([this, fd] {
        serve(fd);
        close(fd);
        std::lock_guard lock(mu_);
        --active_;
        cv_.notify_all();
      }).detach();
    }
  }

  // Reads only up to the blank line that ends the head and ignores any request body. The path lies
  // between the first two spaces, e.g. "GET /tiny HTTP/1.1" gives "/tiny"; every path other than
  // /large and /hang is answered with the two bytes "ok".
  void serve(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      // If the client closes or fails before the head is complete, nothing is answered.
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    const size_t start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    // A /hang connection never gets a byte back: it counts itself in hanging_, then blocks until
    // the destructor sets stopping_.
    if (path == "/hang") {
      ++hanging_;
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_; });
      --hanging_;
      return;
    }
    const std::string_view body = path == "/large" ? std::string_view(large_) : std::string_view("ok");
    const std::string response_head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    send_all(fd, response_head);
    send_all(fd, body);
    // Closes the sending side, then reads until the client closes, so the socket is closed only
    // after the client has finished.
    shutdown(fd, SHUT_WR);
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  // Loops over partial sends; MSG_NOSIGNAL stops a client that has gone from raising SIGPIPE, and
  // any error simply ends the write.
  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  std::string large_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  // Guards stopping_ and active_; cv_ is shared by the /hang handlers and the destructor's wait
  // for active_ to reach 0.
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int active_ = 0;
  // Atomic so that hung_sends can poll it without taking mu_.
  std::atomic<size_t> hanging_{0};
};

// ---- Whole processes ------------------------------------------------------------

struct ProcessRun {
  double ms = 0;
  long peak_kb = 0;
  // Stays -1 when the spawn fails or the child does not exit normally; otherwise it is the exit
  // code.
  int status = -1;
};

// Both output streams go to /dev/null, so only the transfer and the process itself are timed. The
// time covers the spawn through wait4. posix_spawnp searches PATH, which is how a bare "curl" is
// found.
ProcessRun run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's resource use; on Linux ru_maxrss is its peak resident set in
  // kilobytes.
  wait4(pid, &status, 0, &usage);
  run.ms = ms_since(start);
  run.peak_kb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::vector<std::string> command_args(const std::string& data_dir, const std::string& url) {
  // Builds the same request shape that get_args builds for the in-process runs, with no timeout
  // field.
  const std::string config = R"({"config":{"method":"GET","url":")" + url + R"(","headers":{}}})";
  return {std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd", "--data-dir", data_dir, "execute_request", config};
}

std::vector<std::string> curl_args(const std::string& url) { return {"curl", "-s", "-o", "/dev/null", url}; }

// Set when a measured call fails, so that the run ends in failure after
// printing what it could.
bool g_failed = false;

// Alternates the two commands so that load from elsewhere on the machine
// falls on both alike.
void compare_processes(const char* title, const std::vector<std::string>& ours, const std::vector<std::string>& curl,
                       int runs, double target_ratio, size_t body_size) {
  // The first pair in which either process fails ends the comparison with no figures and marks the
  // run failed. target_ratio is only printed, never checked.
  std::vector<double> ours_ms, curl_ms;
  long ours_peak = 0;
  for (int i = 0; i < runs; ++i) {
    const ProcessRun a = run_process(ours);
    const ProcessRun b = run_process(curl);
    if (a.status != 0 || b.status != 0) {
      std::printf("  %s: a run failed (tavelin-cmd %d, curl %d)\n", title, a.status, b.status);
      g_failed = true;
      return;
    }
    ours_ms.push_back(a.ms);
    curl_ms.push_back(b.ms);
    ours_peak = std::max(ours_peak, a.peak_kb);
  }
  // The ratio is tavelin-cmd's median over curl's median, e.g. 12 ms over 10 ms prints 1.20.
  const double ours_median = median(ours_ms), curl_median = median(curl_ms);
  std::printf("%s (%d runs each, medians)\n", title, runs);
  std::printf("  tavelin-cmd execute_request  %8.2f ms   (min %.2f)\n", ours_median,
              *std::min_element(ours_ms.begin(), ours_ms.end()));
  std::printf("  curl -o /dev/null            %8.2f ms   (min %.2f)\n", curl_median,
              *std::min_element(curl_ms.begin(), curl_ms.end()));
  std::printf("  ratio                        %8.2f      (target < %.1f)\n", ours_median / curl_median, target_ratio);
  // A body_size of 0 skips the memory line. The peak is the largest over all runs, e.g. 100 MiB
  // against a 50 MiB body prints 2.00 x.
  if (body_size) {
    const double peak_mb = static_cast<double>(ours_peak) / 1024.0;
    const double body_mb = static_cast<double>(body_size) / (1024.0 * 1024.0);
    std::printf("  peak resident memory         %8.1f MiB = %.2f x the body (target < 4)\n", peak_mb, peak_mb / body_mb);
  }
}

// ---- In process -----------------------------------------------------------------

class Waiter : public tavelin::shell::Responder {
 public:
  // The first of resolve and reject wins; finish ignores anything that comes after.
  void resolve(std::string json) override { finish(std::move(json), true); }
  void reject(std::string message) override { finish(std::move(message), false); }
  // Returns false if no answer came within the bound; the predicate also catches an answer that
  // arrived before the wait began.
  bool wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return done_; });
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  void finish(std::string text, bool ok) {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    ok_ = ok;
    text_ = std::move(text);
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  std::string text_;
};

// With in_place the call goes through run_here on the calling thread, otherwise through handle.
// The in-place timings below take dispatch's return as the end of the call and never wait on the
// waiter.
std::shared_ptr<Waiter> dispatch(const tavelin::CommandRouter& router, const std::string& name,
                                 tavelin::shell::Json args, bool in_place) {
  auto waiter = std::make_shared<Waiter>();
  tavelin::shell::Call call;
  call.name = name;
  call.args = std::move(args);
  call.responder = waiter;
  if (in_place) {
    router.run_here(std::move(call));
  } else {
    router.handle(std::move(call));
  }
  return waiter;
}

tavelin::shell::Json get_args(const std::string& url) {
  return {{"config", {{"method", "GET"}, {"url", url}, {"headers", tavelin::shell::Json::object()}}}};
}

// The libcurl write callback: it always reports every byte as taken, so the transfer continues,
// and it appends only when a string is given.
size_t keep(char* data, size_t size, size_t count, void* user) {
  if (user) static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One transfer with a fresh handle, as execute_request makes it, keeping
// the body in memory or dropping it.
double bare_libcurl_ms(const std::string& url, bool keep_body = true) {
  // A fresh handle for each transfer, so connection setup, init and cleanup all fall inside the
  // time; the outcome of curl_easy_perform is not checked.
  std::string body;
  const Clock::time_point start = Clock::now();
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, keep_body ? &body : nullptr);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return ms_since(start);
}

void in_process_large(const tavelin::CommandRouter& router, const std::string& url, int runs) {
  std::vector<double> ours, kept, dropped;
  // Each round runs the routed command, then a kept and a dropped bare transfer back to back, so
  // load on the machine falls on all three alike.
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    auto w = dispatch(router, "execute_request", get_args(url), true);
    ours.push_back(ms_since(start));
    kept.push_back(bare_libcurl_ms(url, true));
    dropped.push_back(bare_libcurl_ms(url, false));
  }
  std::printf("50 MiB body in process (%d runs each, medians)\n", runs);
  std::printf("  execute_request via the router     %8.2f ms\n", median(ours));
  std::printf("  bare libcurl, appending to a string %7.2f ms\n", median(kept));
  std::printf("  bare libcurl, body dropped         %8.2f ms\n", median(dropped));
}

// How long a process of tavelin-cmd takes when it sends nothing.
void start_up_alone(const std::string& data_dir, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    // A TRACE with an empty URL: the figure is start-up and opening the store, with no transfer.
    ms.push_back(run_process({std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd", "--data-dir", data_dir,
                              "execute_request", R"({"config":{"method":"TRACE","url":"","headers":{}}})"})
                     .ms);
  }
  std::printf("  tavelin-cmd rejecting a send   %8.2f ms   (start-up and store, no transfer)\n", median(ms));
}

void in_process_overhead(const tavelin::CommandRouter& router, const std::string& url, int runs) {
  std::vector<double> ours, bare;
  // Ten unmeasured rounds of each path come before the measured rounds begin.
  for (int i = 0; i < 10; ++i) {  // warm both paths
    dispatch(router, "execute_request", get_args(url), true);
    bare_libcurl_ms(url);
  }
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    auto w = dispatch(router, "execute_request", get_args(url), true);
    ours.push_back(ms_since(start));
    bare.push_back(bare_libcurl_ms(url));
  }
  const double a = median(ours), b = median(bare);
  std::printf("Tiny GET in process (%d runs each, medians)\n", runs);
  std::printf("  execute_request via the router %8.3f ms\n", a);
  std::printf("  bare libcurl transfer          %8.3f ms\n", b);
  // The overhead is the difference of the medians, e.g. 0.9 ms less 0.4 ms prints 0.500.
  std::printf("  overhead per request           %8.3f ms   (target < 2)\n", a - b);
}

void hung_sends(const tavelin::CommandRouter& router, Server& server, int rounds) {
  constexpr int kHung = 20;
  std::vector<std::shared_ptr<Waiter>> hung;
  // These go through handle rather than in place, since each one blocks until the server is
  // stopped.
  for (int i = 0; i < kHung; ++i) hung.push_back(dispatch(router, "execute_request", get_args(server.url("/hang")), false));
  // Wait until every one of them is inside the server, so that they are
  // really hanging while the others are measured.
  const Clock::time_point since = Clock::now();
  while (server.hanging() < kHung && ms_since(since) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<double> list_ms, send_ms;
  bool all_answered = true;
  for (int i = 0; i < rounds; ++i) {
    Clock::time_point start = Clock::now();
    auto listed = dispatch(router, "list_workspaces", tavelin::shell::Json::object(), false);
    // wait_for is called before the && so that every call is still awaited after an earlier miss,
    // and one miss keeps all_answered false.
    all_answered = listed->wait_for(std::chrono::seconds(10)) && all_answered;
    list_ms.push_back(ms_since(start));
    start = Clock::now();
    auto sent = dispatch(router, "execute_request", get_args(server.url("/tiny")), false);
    all_answered = sent->wait_for(std::chrono::seconds(10)) && all_answered;
    send_ms.push_back(ms_since(start));
  }
  // Prints the count as it stands, which can be under 20 if the 10 s poll ran out first.
  std::printf("With %zu sends hanging on a server that never answers (%d rounds)\n", server.hanging(), rounds);
  std::printf("  list_workspaces answers in  %8.3f ms median, %.3f ms worst   (target < 200)\n", median(list_ms),
              *std::max_element(list_ms.begin(), list_ms.end()));
  std::printf("  a 21st send answers in      %8.3f ms median, %.3f ms worst   (target < 200)\n", median(send_ms),
              *std::max_element(send_ms.begin(), send_ms.end()));
  if (!all_answered) {
    std::printf("  some calls did not answer within 10 s\n");
    g_failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = bench::pick(30, 3);
  // A trailing --runs with no value is ignored, since i + 1 must be below argc; a given value is
  // raised to at least 3.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(3, std::atoi(argv[i + 1]));
  }
  // Set up before the router or any bare transfer uses libcurl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The shift gives mebibytes: 50 << 20 is 52428800 bytes.
  const size_t kLarge = bench::pick(50u, 1u) << 20;
  auto server = std::make_unique<Server>(kLarge);

  std::string dir_template = (std::filesystem::temp_directory_path() / "bench-http-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside dir_template's own buffer and returns a pointer into it, or
  // null on failure.
  const char* dir = mkdtemp(dir_template.data());
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string data_dir = dir;
  auto store = tavelin::prepare_store(data_dir);
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  auto database = std::move(store).value();
  // The router gets a function that returns a copy of the shared database handle.
  tavelin::CommandRouter router([database] { return database; });

  std::printf("bench_http: loopback server on %s\n\n", server->url("/").c_str());
  compare_processes("Tiny GET as whole processes", command_args(data_dir, server->url("/tiny")),
                    curl_args(server->url("/tiny")), runs, 1.2, 0);
  start_up_alone(data_dir, runs);
  std::printf("\n");
  in_process_overhead(router, server->url("/tiny"), runs * 10);
  std::printf("\n");
  // Large transfers run a sixth as often, with at least 3 runs, e.g. 30 runs gives 5.
  compare_processes("50 MiB body, command in and JSON out, as whole processes",
                    command_args(data_dir, server->url("/large")), curl_args(server->url("/large")),
                    std::max(3, runs / 6), 1.5, kLarge);
  std::printf("\n");
  in_process_large(router, server->url("/large"), std::max(3, runs / 6));
  std::printf("\n");
  hung_sends(router, *server, bench::pick(10, 2));

  // Stopping the server ends the hung sends; their threads finish before
  // the process does.
  server.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::filesystem::remove_all(data_dir);
  // Exits with 1 when any measured call failed, after every figure has been printed.
  return g_failed ? 1 : 0;
}
