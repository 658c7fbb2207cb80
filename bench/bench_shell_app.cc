// Tavelin's shell as the benchmark runs it: the real shell, start-up and
// router, with a benchmark page in place of the interface. The page calls
// list_workspaces, marks its first answer, idles (the harness samples
// memory then), and measures the bridge; each figure is printed as one
// "name=value" line on standard output.
//
// Usage: bench_shell_app [IDLE_MS]   (run under a display, with HOME set)
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/acl.h"
#include "app/assets.h"
#include "app/config.h"
#include "app/router.h"
#include "app/setup.h"
#include "shell/shell.h"

namespace {

using tavelin::shell::Json;

// Reads the wall clock rather than steady_clock, so the figure can be compared with times taken
// outside this process, such as bench_shell_bare's first_message_ns.
long long realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The HTML page served for every URL except /big.txt and /bench.js. It loads the benchmark script
// as a module.
const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>Tavelin</title>
<script type="module" src="/bench.js"></script></head><body></body></html>)";

// Kept as a template so that IDLE_MS can be set from the command line.
const char* kScript = R"JS(
const ipc = window.__TAVELIN_IPC__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const p99 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length * 0.99)]; };
async function timed(cmd, args) {
  await ipc.invoke('bench_stall_start');
  const t = performance.now();
  const value = await ipc.invoke(cmd, args);
  const ms = performance.now() - t;
  const stall = await ipc.invoke('bench_stall_end');
  return { value, ms, stall };
}
async function main() {
  try { await ipc.invoke('list_workspaces'); } catch (e) {}
  await ipc.invoke('bench_mark', { name: 'first_answer' });
  await sleep(IDLE_MS);
  await ipc.invoke('bench_prepare');
  // The page's clock ticks in whole milliseconds: time batches of calls.
  const batch = async (cmd, args) => {
    const per = [];
    for (let b = 0; b < 40; b++) {
      const t = performance.now();
      for (let i = 0; i < 50; i++) await ipc.invoke(cmd, args);
      per.push((performance.now() - t) / 50);
    }
    return per;
  };
  const echo = await batch('bench_echo', { i: 1 });
  const builtin = await batch('plugin:app|name', {});
  let t0 = performance.now();
  const fetchedText = await (await fetch('/big.txt')).text();
  const fetchText = performance.now() - t0;
  t0 = performance.now();
  JSON.parse(fetchedText);
  const parseText = performance.now() - t0;
  const text = await timed('bench_big_answer', { kind: 'text' });
  const textOk = typeof text.value === 'string' && text.value.length === 50000000;
  text.value = null;
  const records = await timed('bench_big_answer', { kind: 'records' });
  const recordsOk = Array.isArray(records.value) && records.value.length === 400000;
  records.value = null;
  const argText = 'y'.repeat(50000000);
  const arg = await timed('bench_big_arg', { data: argText });
  await ipc.invoke('bench_report', {
    scheme_fetch_50mb_ms: fetchText, json_parse_50mb_ms: parseText,
    echo_median_ms: median(echo), echo_p99_ms: p99(echo),
    builtin_median_ms: median(builtin),
    answer_text_50mb_ms: text.ms, answer_text_stall_ms: text.stall, answer_text_ok: textOk,
    answer_records_50mb_ms: records.ms, answer_records_stall_ms: records.stall, answer_records_ok: recordsOk,
    arg_text_50mb_ms: arg.ms, arg_text_stall_ms: arg.stall, arg_text_ok: arg.value === 50000000,
  });
}
main().catch((e) => ipc.invoke('bench_report', { error: String(e) }));
)JS";

// Routes by substring, and /big.txt is checked first. Its body is 50,000,002 bytes: a JSON string
// literal of 50,000,000 'z', so the page can both fetch it as text and JSON.parse it. The script
// is served without the Content-Security-Policy header; any other URL gets the page with that
// header.
tavelin::shell::SchemeResponse serve(const tavelin::shell::SchemeRequest& request, const std::string& script) {
  std::string_view url = request.url;
  if (url.find("/big.txt") != std::string_view::npos) {
    std::string body = "\"";
    body.append(50000000, 'z');
    body += '"';
    return {200, {{"Content-Type", "text/plain"}}, std::move(body)};
  }
  const bool js = url.find("/bench.js") != std::string_view::npos;
  tavelin::shell::SchemeResponse r;
  r.headers.emplace_back("Content-Type", js ? "text/javascript" : "text/html");
  if (!js) r.headers.emplace_back("Content-Security-Policy", std::string(tavelin::config::kContentSecurityPolicy));
  r.body = js ? script : kPage;
  return r;
}

// The longest gap between ticks of a 1 ms main-loop timer while armed.
struct StallMeter {
  // 0 means no timer is armed.
  guint source = 0;
  std::chrono::steady_clock::time_point last;
  double worst_ms = 0;

  void start() {
    // Stopping first means a repeated start never leaves two timers feeding one meter.
    stop();
    worst_ms = 0;
    last = std::chrono::steady_clock::now();
    // Fires on the main loop about every millisecond. While the loop is blocked no tick runs, so
    // the next tick's gap holds the length of the block.
    source = g_timeout_add(1, tick, this);
  }
  // Records one last gap after removing the timer, so a block still running at stop counts. For
  // example, a last tick at 10 ms followed by 40 ms of blocking before stop records 40 ms.
  double stop() {
    if (source) g_source_remove(source);
    source = 0;
    record();
    return worst_ms;
  }
  void record() {
    const auto now = std::chrono::steady_clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last).count();
    if (gap > worst_ms) worst_ms = gap;
    last = now;
  }
  // A static trampoline for GLib. self must outlive the timer; invoke keeps the meter alive
  // through a shared_ptr. Returning G_SOURCE_CONTINUE keeps ticking until stop removes the source.
  static gboolean tick(gpointer self) {
    static_cast<StallMeter*>(self)->record();
    return G_SOURCE_CONTINUE;
  }
};

// 50,000,002 bytes: a JSON string of 50,000,000 'x', the length the page checks. Reserving the
// exact size needs a single allocation.
std::string big_text_answer() {
  std::string s;
  s.reserve(50000002);
  s += '"';
  s.append(50000000, 'x');
  s += '"';
  return s;
}

std::string big_records_answer() {
  // 400,000 records of about 125 bytes: 50 MB of JSON.
  std::string s = "[";
  s.reserve(51000000);
  // The id, name and URL all carry i, so record lengths grow slightly with the number of digits in
  // i.
  for (int i = 0; i < 400000; ++i) {
    if (i) s += ',';
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":\"%08d-0000-4000-8000-000000000000\",\"name\":\"Request %d\",\"method\":\"GET\","
                  "\"url\":\"https://example.com/items/%d\"}",
                  i, i, i);
    s += buf;
  }
  s += ']';
  s.resize(s.size());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 6000 ms of idling. Only the first "IDLE_MS" in the script is replaced (7
  // characters), and the script contains it once, in sleep(IDLE_MS).
  const std::string idle_ms = argc > 1 ? argv[1] : "6000";
  std::string script = kScript;
  script.replace(script.find("IDLE_MS"), 7, idle_ms);

  tavelin::shell::Config c;
  // Filled from the same product constants the real program uses, so only the page differs.
  c.product_name = tavelin::config::kProductName;
  c.version = tavelin::config::kVersion;
  c.identifier = tavelin::config::kIdentifier;
  c.scheme = tavelin::config::kScheme;
  c.host = tavelin::config::kHost;
  c.entry_path = tavelin::config::kEntryPage;
  c.deep_link_schemes = {std::string(tavelin::config::kDeepLinkScheme)};
  // The web data folder is set only when a default data folder exists.
  if (auto dir = tavelin::default_data_dir()) c.web_data_dir = *dir + "/webview";
  c.window = tavelin::shell::WindowConfig{"main", "Tavelin", 1400, 900, 900, 600, 0, 0, nullptr};
  // The script is captured by value, so the serve callback owns its own copy of it.
  c.serve = [script](const tavelin::shell::SchemeRequest& r) { return serve(r, script); };
  c.allow_builtin = tavelin::acl::allowed;
  c.page_transport_script = tavelin::assets::injected_script("page-transport.js").value_or("");
  c.relay_script = tavelin::assets::injected_script("relay.js").value_or("");
  c.close_flush_script = tavelin::assets::injected_script("close-flush.js").value_or("");

  // A shared slot: the router's factory reads it and setup fills it later. Commands that arrive
  // before setup has run see an empty database pointer.
  auto database = std::make_shared<std::shared_ptr<tavelin::db::Database>>();
  tavelin::CommandRouter router([database] { return *database; });
  auto stall = std::make_shared<StallMeter>();
  auto text = std::make_shared<std::string>();
  auto records = std::make_shared<std::string>();

  auto setup = [database]() -> std::optional<std::string> {
    auto store = tavelin::prepare_store(tavelin::default_data_dir());
    // A failed store is reported as an error string; success returns nullopt.
    if (!store.ok()) return store.error();
    *database = std::move(store).value();
    return std::nullopt;
  };
  // Captures by copy, the router included. The stall meter and both prepared answers are held
  // through shared_ptrs, so every copy of this callback shares them.
  auto invoke = [=](tavelin::shell::Call call) {
    const std::string& n = call.name;
    if (n == "bench_mark") {
      // Flushed at once, because the harness reads this line while the process keeps running.
      std::printf("first_answer_ns=%lld\n", realtime_ns());
      std::fflush(stdout);
      call.responder->resolve("null");
    } else if (n == "bench_prepare") {
      // Built only after the idle sample, so that memory is not charged for them.
      *text = big_text_answer();
      *records = big_records_answer();
      call.responder->resolve("null");
    } else if (n == "bench_echo") {
      // Echoes the arguments as JSON, or null when the call has none.
      call.responder->resolve(call.args ? call.args->dump() : "null");
    } else if (n == "bench_stall_start") {
      stall->start();
      call.responder->resolve("null");
    } else if (n == "bench_stall_end") {
      // std::to_string of a double gives six decimals, for example "12.345000", which the page
      // receives as a number.
      call.responder->resolve(std::to_string(stall->stop()));
    } else if (n == "bench_big_answer") {
      // Answered from a worker, as the program's tasks answer.
      const bool as_text = call.args && call.args->value("kind", "") == "text";
      // The detached thread holds the responder and the chosen string's shared_ptr. resolve takes
      // its string by value, so *answer is copied and the prepared text stays available for later
      // calls.
      std::thread([responder = call.responder, answer = as_text ? text : records] {
        responder->resolve(*answer);
      }).detach();
    } else if (n == "bench_big_arg") {
      size_t size = 0;
      // Reads the size in place through get_ref, with no copy of the 50 MB string. A missing or
      // non-string data answers 0.
      if (call.args && call.args->contains("data") && (*call.args)["data"].is_string()) {
        size = (*call.args)["data"].get_ref<const std::string&>().size();
      }
      call.responder->resolve(std::to_string(size));
    } else if (n == "bench_report") {
      if (call.args) {
        // Each value is printed as JSON, so strings appear quoted and booleans appear as true or
        // false.
        for (auto& [key, value] : call.args->items()) std::printf("%s=%s\n", key.c_str(), value.dump().c_str());
      }
      std::fflush(stdout);
      // _Exit ends the process without flushing stdio or running destructors, which is why stdout
      // is flushed just before it.
      std::_Exit(0);
    } else {
      // Every other command goes to the real router, and its return value is passed through. The
      // bench commands return true.
      return router.handle(std::move(call));
    }
    return true;
  };
  // Passing an argument count of 1 means only the program name reaches the shell, and the IDLE_MS
  // argument is not passed on.
  return tavelin::shell::run(c, setup, invoke, 1, argv);
}
