#include "detail/pool.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <vector>

namespace nethttp::detail {

std::shared_ptr<Pool::Shard> Pool::shard(const void* context, bool create) {
  // A thread asks for its own context's shard on every exchange: it keeps
  // the last answer instead of taking the lock all threads share. Weak: a
  // shard that left the pool must die with its I/O context, not with a thread.
  struct Memo {
    std::uint64_t pool = 0;
    std::uint64_t generation = 0;
    const void* context = nullptr;
    std::weak_ptr<Shard> shard;
  };
  thread_local Memo memo;
  if (memo.pool == id && memo.context == context &&
      memo.generation == shards_changed.load(std::memory_order_acquire)) {
    if (auto sh = memo.shard.lock()) return sh;
  }
  std::lock_guard lock(mu);
  std::shared_ptr<Shard> found;
  if (auto it = shards.find(context); it != shards.end()) {
    found = it->second;
  } else if (create && !closed) {
    found = shards.emplace(context, std::make_shared<Shard>()).first->second;
  } else {
    return nullptr;
  }
  memo = Memo{id, shards_changed.load(std::memory_order_relaxed), context, found};
  return found;
}

// Takes a live pooled connection, or null. Every candidate is looked at
// first: a byte or EOF waiting there means it is not clean.
ConnPtr Pool::take(const void* context, std::string_view key) {
  auto sh = shard(context, false);
  if (!sh) return nullptr;
  std::vector<ConnPtr> stale;
  ConnPtr found;
  {
    std::lock_guard lock(sh->mu);
    auto it = sh->idle.find(key);
    const auto now = SteadyClock::now();
    while (it != sh->idle.end() && !it->second.empty()) {
      auto c = std::move(it->second.back());
      it->second.pop_back();
      --idle_total;
      if (now - c->idle_since >= options.idle_timeout || !c->socket.is_open() || !alive(*c)) {
        stale.push_back(std::move(c));
        continue;
      }
      found = std::move(c);
      if (std::exchange(found->watched, false)) {
        // Ends the pool's watch (see watch_idle); the handler sees it aborted.
        boost::system::error_code ignored;
        found->socket.cancel(ignored);
      }
      ++reused;
      break;
    }
  }
  for (auto& c : stale) close_idle_conn(c);
  return found;
}

// A pooled connection must have nothing to read: data or EOF there means
// the server closed it or broke the protocol.
bool Pool::alive(Conn& c) {
  if (!c.socket.is_open()) return false;
  char probe;
  const auto got = ::recv(c.socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Closes a connection whose exchange failed, unless a later one has it.
// `home` is that exchange's strand.
void Pool::discard(const ConnPtr& c, std::uint64_t lease, const asio::any_io_executor& home, const char* reason) {
  asio::post(home, [c, lease, reason] {
    if (c->lease.load() == lease) c->kill(reason);
  });
}

// An idle connection's one pending operation is the pool's watch, which
// the close aborts; once out of the pool it belongs to the caller alone.
void Pool::close_idle_conn(const ConnPtr& c) {
  boost::system::error_code ignored;
  c->socket.close(ignored);
}

// Called on the connection's strand; false when the pool has no room.
bool Pool::put(const ConnPtr& c) {
  // Only this context's own connections: the others are their threads' business.
  auto sh = shard(c->context, true);
  if (!sh) return false;
  std::vector<ConnPtr> expired;
  bool kept = false;
  {
    std::lock_guard lock(sh->mu);
    const auto now = SteadyClock::now();
    for (auto it = sh->idle.begin(); it != sh->idle.end();) {
      auto& q = it->second;
      auto fresh = std::find_if(q.begin(), q.end(),
                                [&](const ConnPtr& c) { return now - c->idle_since < options.idle_timeout; });
      for (auto e = q.begin(); e != fresh; ++e) {
        expired.push_back(std::move(*e));
        --idle_total;
      }
      q.erase(q.begin(), fresh);
      ++it;
    }
    // Room is claimed before the connection goes in, so the total holds
    // across the contexts' shards.
    if (idle_total.fetch_add(1) < options.max_idle_total) {
      auto& q = sh->idle[c->key];
      if (q.size() < options.max_idle_per_host) {
        c->idle_since = now;
        c->watched = false;
        q.push_back(c);
        kept = true;
        watch_later(sh, c->socket.get_executor());
      }
    }
    if (!kept) --idle_total;
  }
  for (auto& e : expired) close_idle_conn(e);
  return kept;
}

// An idle connection keeps a read armed: any byte or EOF from the server
// (a late answer, a stray line, a close) takes it out of the pool and
// closes it, so it can never be read as the answer to a later request.
// A peeking receive rather than a wait: it is tried at once and then left
// with the reactor, where a wait would re-register the socket with epoll
// on every return to the pool.
void Pool::watch_idle(const ConnPtr& c) {
  c->socket.async_receive(asio::buffer(&c->peek_byte, 1), tcp::socket::message_peek,
                          [weak_shared = weak_from_this(), weak = std::weak_ptr<Conn>(c)](
                              boost::system::error_code ec, std::size_t) {
                            if (ec == asio::error::operation_aborted) return;
                            auto self = weak_shared.lock();
                            auto conn = weak.lock();
                            if (self && conn) self->evict(conn);
                          });
}

namespace {
constexpr auto kWatchAfter = std::chrono::milliseconds(20);
}  // namespace

void Pool::watch_later(const std::shared_ptr<Shard>& sh, const asio::any_io_executor& ex) {
  if (sh->watch_armed) return;
  if (!sh->watch_timer) sh->watch_timer = std::make_unique<asio::steady_timer>(ex);
  sh->watch_armed = true;
  sh->watch_timer->expires_after(kWatchAfter);
  sh->watch_timer->async_wait([weak_pool = weak_from_this(), weak_shard = std::weak_ptr<Shard>(sh),
                               ex](boost::system::error_code ec) {
    if (ec) return;
    auto self = weak_pool.lock();
    auto shard = weak_shard.lock();
    if (!self || !shard) return;
    std::lock_guard lock(shard->mu);
    shard->watch_armed = false;
    const auto due = SteadyClock::now() - kWatchAfter;
    bool waiting = false;
    for (auto& [key, q] : shard->idle) {
      for (auto& c : q) {
        if (c->watched) continue;
        if (c->idle_since <= due) {
          c->watched = true;
          self->watch_idle(c);
        } else {
          waiting = true;
        }
      }
    }
    if (waiting) self->watch_later(shard, ex);
  });
}

// Drops `c` from the pool if it is still there (a caller may have taken it)
// and not clean. A connection with nothing to read stays and is watched again.
void Pool::evict(const ConnPtr& c) {
  auto sh = shard(c->context, false);
  if (!sh) return;
  {
    std::lock_guard lock(sh->mu);
    auto it = sh->idle.find(c->key);
    if (it == sh->idle.end()) return;
    auto& q = it->second;
    auto pos = std::find(q.begin(), q.end(), c);
    if (pos == q.end()) return;
    if (alive(*c)) {
      watch_idle(c);
      return;
    }
    q.erase(pos);
    --idle_total;
    if (q.empty()) sh->idle.erase(it);
  }
  close_idle_conn(c);
}

// Takes every connection out of `sh`.
static void drain_shard(Pool::Shard& sh, std::vector<ConnPtr>& out) {
  std::lock_guard lock(sh.mu);
  if (sh.watch_timer) sh.watch_timer->cancel();
  sh.watch_armed = false;
  for (auto& [k, q] : sh.idle)
    for (auto& c : q) out.push_back(std::move(c));
  sh.idle.clear();
}

void Pool::close_idle() {
  std::map<const void*, std::shared_ptr<Shard>> all_shards;
  {
    std::lock_guard lock(mu);
    all_shards.swap(shards);
    shards_changed.fetch_add(1, std::memory_order_release);
  }
  std::vector<ConnPtr> all;
  for (auto& [ctx, sh] : all_shards) drain_shard(*sh, all);
  idle_total -= all.size();
  for (auto& c : all) close_idle_conn(c);
}

void Pool::drop_context(const void* context) {
  std::shared_ptr<Shard> sh;
  {
    std::lock_guard lock(mu);
    auto it = shards.find(context);
    if (it == shards.end()) return;
    sh = std::move(it->second);
    shards.erase(it);
    shards_changed.fetch_add(1, std::memory_order_release);
  }
  std::vector<ConnPtr> all;
  drain_shard(*sh, all);
  idle_total -= all.size();
  for (auto& c : all) close_idle_conn(c);
}

namespace {

// Lives as long as its context; its shutdown comes before the reactor's
// (services shut down newest first, and sockets exist before it does).
struct PoolsOfContext final : asio::execution_context::service {
  using key_type = PoolsOfContext;
  static inline asio::execution_context::id id;
  explicit PoolsOfContext(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  void add(const std::shared_ptr<Pool>& pool) {
    std::lock_guard lock(mu);
    std::erase_if(pools, [](const std::weak_ptr<Pool>& w) { return w.expired(); });
    for (const auto& w : pools)
      if (!w.owner_before(pool) && !pool.owner_before(w)) return;
    pools.push_back(pool);
  }

  void shutdown() override { close_idle(true); }

  void close_idle(bool forget) {
    std::vector<std::weak_ptr<Pool>> all;
    {
      std::lock_guard lock(mu);
      if (forget)
        all.swap(pools);
      else
        all = pools;
    }
    for (auto& w : all)
      if (auto pool = w.lock()) pool->drop_context(&context());
  }

  std::mutex mu;
  std::vector<std::weak_ptr<Pool>> pools;
};

}  // namespace

void drop_idle_at_shutdown(asio::execution_context& ctx, const std::shared_ptr<Pool>& pool) {
  asio::use_service<PoolsOfContext>(ctx).add(pool);
}

}  // namespace nethttp::detail

namespace nethttp {

void close_idle_connections(asio::execution_context& ctx) {
  if (asio::has_service<detail::PoolsOfContext>(ctx)) asio::use_service<detail::PoolsOfContext>(ctx).close_idle(false);
}

}  // namespace nethttp
