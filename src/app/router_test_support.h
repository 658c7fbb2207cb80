// What the command router's tests share: a responder that keeps the one
// answer of a call, and a call run in place on the calling thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/router.h"

namespace tavelin::testing {

// The answer of one call: whether it resolved, and its JSON text or its
// rejection's text.
struct CapturedAnswer : shell::Responder {
  void resolve(std::string json) override {
    ok = true;
    text = std::move(json);
  }
  void reject(std::string message) override {
    ok = false;
    text = std::move(message);
  }

  // "ok:<json>" or "err:<message>".
  std::string tagged() const { return (ok ? "ok:" : "err:") + text; }

  bool ok = false;
  std::string text;
};

// Runs `call` on `router` on this thread, whatever thread its command runs
// on otherwise; answers what it answered.
inline std::shared_ptr<CapturedAnswer> run_in_place(const CommandRouter& router, shell::Call call) {
  auto answer = std::make_shared<CapturedAnswer>();
  call.responder = answer;
  router.run_here(std::move(call));
  return answer;
}

// The same for the command `name` with the arguments `args`.
inline std::shared_ptr<CapturedAnswer> run_in_place(const CommandRouter& router, const std::string& name,
                                                    shell::Json args) {
  shell::Call call;
  call.name = name;
  call.args = std::move(args);
  return run_in_place(router, std::move(call));
}

}  // namespace tavelin::testing
