// A time-out whose deadline moves without touching its timer: moving it
// later, as every request does, costs nothing; the pending wait wakes at
// the old time and waits again. Used from one thread (or one strand) only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace nethttp::detail {

class LazyDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `expired` runs on the timer's executor once the deadline has passed.
  LazyDeadline(const boost::asio::any_io_executor& executor, std::function<void()> expired)
      : timer_(executor), expired_(std::move(expired)) {}

  // `owner` holds this object: a wait that ends after the owner is gone
  // does nothing.
  template <class Owner>
  void expires_after(Clock::duration d, Owner& owner) {
    deadline_ = Clock::now() + d;
    if (!waiting_ || timer_.expiry() > deadline_) wait(owner.weak_from_this());
  }
  void clear() { deadline_ = Clock::time_point::max(); }
  void cancel() { timer_.cancel(); }

 private:
  void wait(std::weak_ptr<const void> owner) {
    waiting_ = true;
    timer_.expires_at(deadline_);  // an earlier wait ends aborted
    timer_.async_wait([this, owner = std::move(owner)](boost::system::error_code ec) {
      const auto alive = owner.lock();
      if (!alive || ec == boost::asio::error::operation_aborted) return;
      waiting_ = false;
      if (deadline_ == Clock::time_point::max()) return;
      if (Clock::now() < deadline_) {
        wait(owner);
        return;
      }
      expired_();
    });
  }

  boost::asio::steady_timer timer_;
  std::function<void()> expired_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool waiting_ = false;
};

}  // namespace nethttp::detail
