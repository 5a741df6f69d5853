/*
 * Cancellation contexts: each holds a done flag, a reason, an optional deadline and waiters that
 * run once when it is cancelled. with_cancel links a child to its parent through an inline waiter,
 * so cancelling the parent cancels the child with the parent's reason; with_timeout adds a steady
 * timer. Registration removes its waiter when reset, and ContextCancellation turns the done event
 * into a terminal Asio cancellation signal.
 */
#include "nethttp/context.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace nethttp {

namespace asio = boost::asio;

Registration& Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    // Drops this registration's own waiter before taking over the other's; an id of 0 means no
    // waiter.
    reset();
    ctx_ = std::move(o.ctx_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void Registration::reset() {
  // When the context is gone there is nothing to remove.
  if (auto ctx = ctx_.lock(); ctx && id_) ctx->remove(id_);
  ctx_.reset();
  id_ = 0;
}

// One allocation for the context and its count: every exchange makes one.
ContextPtr Context::background() { return std::make_shared<Context>(Key()); }

std::pair<ContextPtr, CancelFunc> Context::with_cancel(const ContextPtr& parent) {
  auto child = std::make_shared<Context>(Key());
  if (parent) {
    child->deadline_ = parent->deadline_;
    std::weak_ptr<Context> weak = child;
    // Weak pointers keep the link from holding child or parent alive. A parent that is already
    // done runs the function at once, so the child starts out cancelled.
    child->parent_link_ = parent->on_done_inline([weak, parent_weak = std::weak_ptr<Context>(parent)] {
      auto c = weak.lock();
      auto p = parent_weak.lock();
      if (c) c->cancel_with(p && p->reason_ ? p->reason_ : kContextCanceled);
    });
  }
  std::weak_ptr<Context> weak = child;
  return {child, [weak] {
            if (auto c = weak.lock()) c->cancel_with(kContextCanceled);
          }};
}

std::pair<ContextPtr, CancelFunc> Context::with_timeout(const ContextPtr& parent, Clock::duration timeout,
                                                        const asio::any_io_executor& timer_executor) {
  auto [child, cancel] = with_cancel(parent);
  const auto at = Clock::now() + timeout;
  {
    std::lock_guard lock(child->mu_);
    // Keeps the earlier deadline: a parent due in 5 s with a 10 s time-out keeps 5 s.
    if (!child->deadline_ || at < *child->deadline_) child->deadline_ = at;
  }
  auto timer = std::make_shared<asio::steady_timer>(timer_executor, at);
  std::weak_ptr<Context> weak = child;
  timer->async_wait([weak](boost::system::error_code ec) {
    // A cancelled wait, as from the destructor, is not a deadline.
    if (ec) return;
    if (auto c = weak.lock()) c->cancel_with(kDeadlineExceeded);
  });
  child->timer_ = timer;
  return {child, cancel};
}

Context::~Context() {
  if (timer_) {
    auto t = std::static_pointer_cast<asio::steady_timer>(timer_);
    auto ex = t->get_executor();
    // The cancel is posted to the timer's own executor, and capturing `t` keeps the timer alive
    // until it runs.
    asio::post(ex, [t] { t->cancel(); });
  }
}

bool Context::done() const { return done_.load(std::memory_order_acquire); }

errs::Error Context::err() const {
  std::lock_guard lock(mu_);
  return done_ ? errs::Error(reason_) : errs::Error{};
}

Registration Context::on_done(const asio::any_io_executor& executor, std::function<void()> fn) {
  std::unique_lock lock(mu_);
  // Already done: the function is posted at once and no registration is returned.
  if (done_) {
    lock.unlock();
    asio::post(executor, std::move(fn));
    return {};
  }
  const auto id = next_id_++;
  waiters_.push_back(Waiter{id, executor, std::move(fn)});
  return Registration(weak_from_this(), id);
}

Registration Context::on_done_inline(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (done_) {
    lock.unlock();
    fn();
    return {};
  }
  const auto id = next_id_++;
  waiters_.push_back(Waiter{id, {}, std::move(fn)});
  return Registration(weak_from_this(), id);
}

void Context::remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; }),
                 waiters_.end());
}

void Context::cancel_with(const char* reason) {
  Waiters waiters;
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    reason_ = reason;
    done_.store(true, std::memory_order_release);
    // Waiters are taken out under the lock and run after it, since a waiter may call remove(),
    // which locks mu_ again.
    waiters.swap(waiters_);
  }
  parent_link_.reset();
  for (auto& w : waiters) {
    if (w.executor)
      asio::post(w.executor, std::move(w.fn));
    else
      w.fn();
  }
}

ContextCancellation::ContextCancellation(const ContextPtr& ctx, const asio::any_io_executor& executor)
    : state_(std::make_shared<State>()) {
  // With no context the signal never fires.
  if (!ctx) return;
  reg_ = ctx->on_done(executor, [weak = std::weak_ptr<State>(state_)] {
    if (auto s = weak.lock()) s->signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace nethttp
