// Cancellation with deadlines. A Context ends once, either cancelled or at
// its deadline; children end with their parent. Callbacks registered with
// on_done are posted to an executor, never run inside cancel(), so code that
// cancels while holding a lock is never re-entered on the same thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/container/small_vector.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "errs/errs.hpp"

namespace nethttp {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using CancelFunc = std::function<void()>;

inline constexpr const char* kContextCanceled = "context canceled";
inline constexpr const char* kDeadlineExceeded = "context deadline exceeded";

// Keeps a callback registered while alive.
class Registration {
 public:
  Registration() = default;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  Registration(Registration&& o) noexcept { *this = std::move(o); }
  Registration& operator=(Registration&& o) noexcept;
  ~Registration() { reset(); }
  void reset();

 private:
  friend class Context;
  Registration(std::weak_ptr<Context> ctx, std::uint64_t id) : ctx_(std::move(ctx)), id_(id) {}
  std::weak_ptr<Context> ctx_;
  std::uint64_t id_ = 0;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // A root: nothing above it ends it, only cancel_with.
  static ContextPtr background();
  // A child that ends when cancel is called or the parent ends (a root when
  // parent is null).
  static std::pair<ContextPtr, CancelFunc> with_cancel(const ContextPtr& parent);
  // A child that also ends after `timeout`, measured by a timer on `timer_executor`.
  static std::pair<ContextPtr, CancelFunc> with_timeout(const ContextPtr& parent, Clock::duration timeout,
                                                        const boost::asio::any_io_executor& timer_executor);

  ~Context();
  // Made by the functions above only (the key is private).
  struct Key {
   private:
    friend class Context;
    Key() = default;
  };
  explicit Context(Key) {}

  bool done() const;
  // Empty while running; kContextCanceled or kDeadlineExceeded once ended.
  errs::Error err() const;
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Posts fn to executor when the context ends (at once if it has ended).
  Registration on_done(const boost::asio::any_io_executor& executor, std::function<void()> fn);

  // Ends the context with the given reason; later calls do nothing.
  void cancel_with(const char* reason);

 private:
  struct Waiter {
    std::uint64_t id;
    boost::asio::any_io_executor executor;  // empty: run inline (internal propagation only)
    std::function<void()> fn;
  };
  friend class Registration;
  Registration on_done_inline(std::function<void()> fn);
  void remove(std::uint64_t id);

  mutable std::mutex mu_;
  // Written under mu_; read without it by done(), which every exchange asks.
  std::atomic<bool> done_{false};
  const char* reason_ = nullptr;
  std::optional<Clock::time_point> deadline_;
  std::uint64_t next_id_ = 1;
  // Most contexts hold one or two waiters (the exchange's own): inline.
  using Waiters = boost::container::small_vector<Waiter, 2>;
  Waiters waiters_;
  Registration parent_link_;
  std::shared_ptr<void> timer_;  // keeps the deadline timer alive
};

// An asio cancellation slot that fires (terminal) when ctx ends. Emission
// happens on `executor`, which must be the executor of the operations bound
// to the slot.
class ContextCancellation {
 public:
  ContextCancellation(const ContextPtr& ctx, const boost::asio::any_io_executor& executor);
  boost::asio::cancellation_slot slot() { return state_->signal.slot(); }

 private:
  struct State {
    boost::asio::cancellation_signal signal;
  };
  std::shared_ptr<State> state_;
  Registration reg_;
};

}  // namespace nethttp
