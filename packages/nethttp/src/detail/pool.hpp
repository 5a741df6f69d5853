// The client transport's pool of idle keep-alive connections, by I/O
// context (a pool per I/O thread, so a connection stays with the thread that
// dialed it) and then by scheme, host and port. A connection idle for a
// moment gets a read armed, and every connection is looked at when it is
// taken, so a connection that is not clean never leaves the pool for a new
// exchange.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "detail/connection.hpp"
#include "nethttp/transport.hpp"

namespace nethttp::detail {

struct Pool : std::enable_shared_from_this<Pool> {
  TransportOptions options;
  std::unique_ptr<ssl::context> tls;

  // The idle connections of one I/O context. Its own lock: the threads of
  // other contexts never wait on it.
  struct Shard {
    std::mutex mu;
    // Oldest first. A host's list stays when it empties: under load it
    // fills again at once, without allocating.
    std::map<std::string, std::vector<ConnPtr>, std::less<>> idle;
    // Starts the watches of connections that stayed idle (see watch_later).
    std::unique_ptr<asio::steady_timer> watch_timer;
    bool watch_armed = false;
  };

  mutable std::mutex mu;  // guards `shards` and `closed`
  // Moved on under `mu` whenever a shard leaves `shards` or the pool closes:
  // each thread keeps the shard it looked up last while this stays put.
  std::atomic<std::uint64_t> shards_changed{0};
  const std::uint64_t id = next_id();  // tells pools apart in those per-thread memos
  // Where sockets are made: the configured executor, else the caller's I/O context.
  asio::any_io_executor base;
  std::map<const void*, std::shared_ptr<Shard>> shards;  // by Conn::context
  std::atomic<std::size_t> idle_total{0};
  std::atomic<std::size_t> dialed{0};
  std::atomic<std::size_t> reused{0};
  bool closed = false;

  std::shared_ptr<Shard> shard(const void* context, bool create);

  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  // Takes a live pooled connection, or null. Every candidate is looked at
  // first: a byte or EOF waiting there means it is not clean.
  ConnPtr take(const void* context, std::string_view key);

  // A pooled connection must have nothing to read: data or EOF there means
  // the server closed it or broke the protocol.
  static bool alive(Conn& c);

  // Closes a connection whose exchange failed, unless a later one has it.
  // `home` is that exchange's strand.
  static void discard(const ConnPtr& c, std::uint64_t lease, const asio::any_io_executor& home, const char* reason);

  // An idle connection's one pending operation is the pool's watch, which
  // the close aborts; once out of the pool it belongs to the caller alone. It
  // is closed on the spot, which also works after its I/O context has gone.
  static void close_idle_conn(const ConnPtr& c);

  // Called on the connection's strand; false when the pool has no room.
  bool put(const ConnPtr& c);

  // An idle connection keeps a read armed: any byte or EOF from the server
  // (a late answer, a stray line, a close) takes it out of the pool and
  // closes it, so it can never be read as the answer to a later request.
  // Called with the shard's lock held; the handler runs on the socket's own executor.
  void watch_idle(const ConnPtr& c);

  // Watches the shard's connections once they have been idle for a moment.
  // A busy connection is back in use within milliseconds: arming a read each
  // time it returns would cost a system call per exchange, while take()
  // looks at it anyway. Called with the shard's lock held.
  void watch_later(const std::shared_ptr<Shard>& sh, const asio::any_io_executor& ex);

  // Drops `c` from the pool if it is still there and not clean.
  void evict(const ConnPtr& c);

  void close_idle();

  // Closes and forgets the idle connections of one I/O context.
  void drop_context(const void* context);
};

// The idle connections of a context must close while its reactor exists:
// each pool that keeps some there is told when the context shuts down.
// Called when a connection is dialed on `ctx`.
void drop_idle_at_shutdown(asio::execution_context& ctx, const std::shared_ptr<Pool>& pool);

}  // namespace nethttp::detail
