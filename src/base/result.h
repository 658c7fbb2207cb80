// Result<T>: a value or one human-readable error message.
//
// Every fallible operation of the back-end returns one of these; nothing
// throws across the command router. The message is the whole error: there
// are no error codes, and callers that need to branch on an outcome ("not
// found") compare the text or use a dedicated type.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavelin {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : failed_(true), message_(std::move(e.message)) {}  // NOLINT
  static Status Ok() { return Status(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace tavelin

// Early return of the error of a Result or Status expression.
#define TAVELIN_CONCAT_INNER(a, b) a##b
#define TAVELIN_CONCAT(a, b) TAVELIN_CONCAT_INNER(a, b)
#define TRY_ASSIGN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) return ::tavelin::Error{tmp.error()}; \
  decl = std::move(tmp).value()
// TRY_ASSIGN(auto name, expr): declares `name` from a Result or returns its error.
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(TAVELIN_CONCAT(try_tmp_, __LINE__), decl, expr)
// TRY(expr): returns the error of a Status or Result.
#define TRY(expr)                                                     \
  do {                                                                \
    auto try_status_ = (expr);                                        \
    if (!try_status_.ok()) return ::tavelin::Error{try_status_.error()}; \
  } while (0)
