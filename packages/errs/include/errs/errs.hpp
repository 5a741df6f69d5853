// Errors as values. An Error is either empty (success) or a text that may
// wrap a cause; wrapping keeps the cause for inspection, the way the host's
// error texts are written ("storage: get setting server.base: <cause>").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace errs {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : state_(std::make_shared<State>(State{std::move(text), {}})) {}

  // prefix + cause.text(), keeping cause reachable through cause().
  static Error wrap(std::string prefix, const Error& cause) {
    Error e;
    e.state_ = std::make_shared<State>(State{std::move(prefix) + cause.text(), cause.state_});
    return e;
  }

  bool ok() const { return !state_; }
  explicit operator bool() const { return static_cast<bool>(state_); }

  const std::string& text() const {
    static const std::string empty;
    return state_ ? state_->text : empty;
  }

  Error cause() const {
    Error e;
    if (state_) e.state_ = state_->cause;
    return e;
  }

  // True when this error or any error it wraps has exactly this text.
  bool is(std::string_view text) const {
    for (auto s = state_; s; s = s->cause)
      if (s->text == text) return true;
    return false;
  }

  // The innermost error of the chain.
  Error root() const {
    Error e = *this;
    while (e.state_ && e.state_->cause) e.state_ = e.state_->cause;
    return e;
  }

 private:
  struct State {
    std::string text;
    std::shared_ptr<const State> cause;
  };
  std::shared_ptr<const State> state_;
};

inline Error make(std::string text) { return Error(std::move(text)); }
inline Error wrap(std::string prefix, const Error& cause) { return Error::wrap(std::move(prefix), cause); }

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  Error error() const { return ok() ? Error{} : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace errs
