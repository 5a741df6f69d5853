#include "detail/pool.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <vector>

namespace nethttp::detail {

// Takes a live pooled connection, or null. Every candidate is looked at
// first: a byte or EOF waiting there means it is not clean.
ConnPtr Pool::take(const void* context, std::string_view key) {
  std::vector<ConnPtr> stale;
  ConnPtr found;
  {
    std::lock_guard lock(mu);
    auto shard = idle.find(context);
    if (shard == idle.end()) return nullptr;
    auto it = shard->second.find(key);
    const auto now = SteadyClock::now();
    while (it != shard->second.end() && !it->second.empty()) {
      auto c = std::move(it->second.back());
      it->second.pop_back();
      --idle_total;
      if (now - c->idle_since >= options.idle_timeout || !c->socket.is_open() || !alive(*c)) {
        stale.push_back(std::move(c));
        continue;
      }
      found = std::move(c);
      // Ends the pool's watch (see watch_idle); the handler sees it aborted.
      boost::system::error_code ignored;
      found->socket.cancel(ignored);
      ++reused;
      break;
    }
    if (it != shard->second.end() && it->second.empty()) shard->second.erase(it);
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
// the close aborts; once out of the pool it belongs to the caller alone. It
// is closed on the spot, which also works after its I/O context has gone.
void Pool::close_idle_conn(const ConnPtr& c) {
  boost::system::error_code ignored;
  c->socket.close(ignored);
}

// Called on the connection's strand; false when the pool has no room.
bool Pool::put(const ConnPtr& c) {
  std::vector<ConnPtr> expired;
  bool kept = false;
  {
    std::lock_guard lock(mu);
    const auto now = SteadyClock::now();
    // Only this thread's own pool: the others are their threads' business.
    auto& shard = idle[c->context];
    for (auto it = shard.begin(); it != shard.end();) {
      auto& q = it->second;
      while (!q.empty() && now - q.front()->idle_since >= options.idle_timeout) {
        expired.push_back(std::move(q.front()));
        q.pop_front();
        --idle_total;
      }
      it = q.empty() ? shard.erase(it) : std::next(it);
    }
    if (!closed && idle_total < options.max_idle_total) {
      auto& q = shard[c->key];
      if (q.size() < options.max_idle_per_host) {
        c->idle_since = now;
        q.push_back(c);
        ++idle_total;
        kept = true;
        watch_idle(c);
      }
    }
  }
  for (auto& e : expired) close_idle_conn(e);
  return kept;
}

// An idle connection keeps a read armed: any byte or EOF from the server
// (a late answer, a stray line, a close) takes it out of the pool and
// closes it, so it can never be read as the answer to a later request.
// Called with `mu` held; the handler runs on the socket's own executor.
void Pool::watch_idle(const ConnPtr& c) {
  c->socket.async_wait(tcp::socket::wait_read, [weak_shared = weak_from_this(), weak = std::weak_ptr<Conn>(c)](
                                                   boost::system::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    auto self = weak_shared.lock();
    auto conn = weak.lock();
    if (self && conn) self->evict(conn);
  });
}

// Drops `c` from the pool if it is still there (a caller may have taken it)
// and not clean. The reactor may report readiness left over from the last
// exchange's reads; a connection with nothing to read stays and is watched again.
void Pool::evict(const ConnPtr& c) {
  {
    std::lock_guard lock(mu);
    auto shard = idle.find(c->context);
    if (shard == idle.end()) return;
    auto it = shard->second.find(c->key);
    if (it == shard->second.end()) return;
    auto& q = it->second;
    auto pos = std::find(q.begin(), q.end(), c);
    if (pos == q.end()) return;
    if (alive(*c)) {
      watch_idle(c);
      return;
    }
    q.erase(pos);
    --idle_total;
    if (q.empty()) shard->second.erase(it);
  }
  close_idle_conn(c);
}

void Pool::close_idle() {
  std::vector<ConnPtr> all;
  {
    std::lock_guard lock(mu);
    for (auto& [ctx, shard] : idle)
      for (auto& [k, q] : shard)
        for (auto& c : q) all.push_back(c);
    idle.clear();
    idle_total = 0;
  }
  for (auto& c : all) close_idle_conn(c);
}

void Pool::drop_context(const void* context) {
  std::vector<ConnPtr> all;
  {
    std::lock_guard lock(mu);
    auto shard = idle.find(context);
    if (shard == idle.end()) return;
    for (auto& [k, q] : shard->second)
      for (auto& c : q) all.push_back(std::move(c));
    idle_total -= all.size();
    idle.erase(shard);
  }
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

  void shutdown() override {
    std::vector<std::weak_ptr<Pool>> all;
    {
      std::lock_guard lock(mu);
      all.swap(pools);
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
