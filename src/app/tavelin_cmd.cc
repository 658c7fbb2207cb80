// tavelin-cmd: runs one command of the command surface from a shell.
//
//   tavelin-cmd --data-dir DIR COMMAND ['JSON-ARGS']
//   tavelin-cmd --data-dir DIR COMMAND --args-file FILE    (FILE "-": standard input)
//   tavelin-cmd --data-dir DIR --serve
//
// --serve keeps one store open and runs commands as they come on standard
// input, one a line: "ID<TAB>COMMAND<TAB>JSON-ARGS", each at once on its
// own thread, so that what the back end holds between calls (a staged pull
// answer, kept push batches, the sync session) lasts as in the window. Each
// answer is one line on standard output, in the order they finish:
// {"id":ID,"ok":true,"value":...} or {"id":ID,"ok":false,"error":"..."}.
// It ends when standard input closes, once every command has answered.
//
// Refuses a command the router does not know before anything is opened.
// Otherwise opens the store in DIR exactly as the program's start does
// (seed included), decodes the raw JSON text under the same limits as the
// window's bridge (so that 3.0 stays a floating value) and runs the command
// through the same router. The answer goes to standard output as JSON
// (exit 0); a rejection or a failure to start goes to standard error
// (exit 1); a malformed command line prints the usage (exit 2).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/allocator.h"
#include "base/args.h"
#include "app/router.h"
#include "app/setup.h"
#include "shell/secret_service.h"

namespace {

class PrintingResponder : public tavelin::shell::Responder {
 public:
  void resolve(std::string json) override { finish(0, std::move(json)); }
  void reject(std::string message) override { finish(1, std::move(message)); }

  int wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    std::FILE* out = status_ == 0 ? stdout : stderr;
    std::fwrite(text_.data(), 1, text_.size(), out);
    std::fputc('\n', out);
    return status_;
  }

 private:
  void finish(int status, std::string text) {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    status_ = status;
    text_ = std::move(text);
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  int status_ = 0;
  std::string text_;
};

// Channel messages go to standard output, one JSON text per line, before
// the answer.
class PrintingChannel : public tavelin::shell::Channel {
 public:
  void send(std::string json) override {
    std::lock_guard lock(mu_);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  }

 private:
  std::mutex mu_;
};

int usage() {
  std::fprintf(stderr,
               "usage: tavelin-cmd --data-dir DIR COMMAND ['JSON-ARGS']\n"
               "       tavelin-cmd --data-dir DIR COMMAND --args-file FILE   (FILE - reads standard input)\n"
               "       tavelin-cmd --data-dir DIR --serve\n");
  return 2;
}

std::mutex serve_out_mu;

// Writes one answer line of --serve.
void serve_answer(const std::string& id, bool ok, const std::string& text) {
  std::string line = "{\"id\":" + tavelin::shell::Json(id).dump() + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
  line += ok ? text : tavelin::shell::Json(text).dump(-1, ' ', false, tavelin::shell::Json::error_handler_t::replace);
  line += "}\n";
  std::lock_guard lock(serve_out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

class ServeResponder : public tavelin::shell::Responder {
 public:
  explicit ServeResponder(std::string id) : id_(std::move(id)) {}
  void resolve(std::string json) override { serve_answer(id_, true, json); }
  void reject(std::string message) override { serve_answer(id_, false, message); }

 private:
  std::string id_;
};

// The router over the store in `data_dir`; null once the reason the store
// would not open is on standard error.
std::unique_ptr<tavelin::CommandRouter> open_router(const std::string& data_dir) {
  auto store = tavelin::prepare_store(data_dir);
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return nullptr;
  }
  auto database = std::move(store).value();
  return std::make_unique<tavelin::CommandRouter>([database] { return database; },
                                                  std::make_shared<tavelin::shell::SecretServiceStore>());
}

int serve(const std::string& data_dir) {
  auto router = open_router(data_dir);
  if (!router) return 1;
  std::vector<std::thread> running;
  std::string line;
  for (int ch; (ch = std::fgetc(stdin)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
      serve_answer(line.substr(0, a), false, "expected ID, COMMAND and JSON-ARGS separated by tabs");
      line.clear();
      continue;
    }
    std::string id = line.substr(0, a);
    std::string command = line.substr(a + 1, b - a - 1);
    std::string raw = line.substr(b + 1);
    line.clear();
    if (!tavelin::CommandRouter::knows(command)) {
      serve_answer(id, false, "Command " + command + " not found");
      continue;
    }
    auto parsed = tavelin::args::parse_text(command, raw);
    if (!parsed.ok()) {
      serve_answer(id, false, parsed.error());
      continue;
    }
    tavelin::shell::Call call;
    call.name = command;
    call.args = std::move(parsed).value();
    call.responder = std::make_shared<ServeResponder>(id);
    call.channel = [](const tavelin::shell::Json&, std::string& error) -> std::shared_ptr<tavelin::shell::Channel> {
      error = "--serve carries no channels";
      return nullptr;
    };
    running.emplace_back([&router, call = std::move(call)]() mutable { router->run_here(std::move(call)); });
  }
  for (auto& t : running) t.join();
  return 0;
}

// The whole of `path` ("-" for standard input), or an error. Reads one
// byte past the argument limit at most, which the parser then refuses.
std::optional<std::string> read_args_file(const std::string& path, std::string& error) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    error = "cannot read the arguments file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  size_t n = 0;
  while (text.size() <= tavelin::args::kMaxArgsBytes && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    text.append(buf, n);
  }
  const bool failed = std::ferror(in) != 0;
  if (in != stdin) std::fclose(in);
  if (failed) {
    error = "cannot read the arguments file " + path;
    return std::nullopt;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  tavelin::tune_allocator();
  if (argc == 4 && std::strcmp(argv[1], "--data-dir") == 0 && std::strcmp(argv[3], "--serve") == 0) return serve(argv[2]);
  if (argc < 4 || argc > 6 || std::strcmp(argv[1], "--data-dir") != 0) return usage();
  const std::string data_dir = argv[2];
  const std::string command = argv[3];
  std::string raw = "{}";
  if (argc == 6) {
    if (std::strcmp(argv[4], "--args-file") != 0) return usage();
    std::string error;
    auto text = read_args_file(argv[5], error);
    if (!text) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    raw = std::move(*text);
  } else if (argc == 5) {
    if (std::strcmp(argv[4], "--args-file") == 0) return usage();
    raw = argv[4];
  }

  // Before the store: an unknown command must leave no data directory behind.
  if (!tavelin::CommandRouter::knows(command)) {
    std::fprintf(stderr, "Command %s not found\n", command.c_str());
    return 1;
  }
  auto parsed = tavelin::args::parse_text(command, raw);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }

  auto router = open_router(data_dir);
  if (!router) return 1;

  auto responder = std::make_shared<PrintingResponder>();
  tavelin::shell::Call call;
  call.name = command;
  call.args = std::move(parsed).value();
  call.responder = responder;
  // Any string handle names a channel printed to standard output.
  call.channel = [](const tavelin::shell::Json& handle, std::string& error) -> std::shared_ptr<tavelin::shell::Channel> {
    if (!handle.is_string()) {
      error = "invalid channel handle";
      return nullptr;
    }
    return std::make_shared<PrintingChannel>();
  };
  router->run_here(std::move(call));
  return responder->wait();
}
