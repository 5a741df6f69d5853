// I/O contexts run by one thread each. Work on such a context is already
// serialised, so the server gives its connections no strand and the
// transport keeps an exchange on the caller's context as it is: a request
// never changes threads and never waits on another thread's queue.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace nethttp {

// Declares that only one thread ever runs `io`. Call before it runs.
void mark_single_threaded(boost::asio::io_context& io);
bool is_single_threaded(boost::asio::execution_context& ctx);

// The executor of the I/O context under a strand; any other executor as it is.
boost::asio::any_io_executor unwrap_strand(const boost::asio::any_io_executor& ex);

// The default number of I/O threads: one per hardware thread, at least two.
std::size_t default_io_threads();

// An I/O context whose handlers can be destroyed ahead of the context itself.
class IoContext : public boost::asio::io_context {
 public:
  using boost::asio::io_context::io_context;
  // Destroys the handlers still pending (and what they own); the context's
  // services stay until it is destroyed.
  using boost::asio::execution_context::shutdown;
};
using IoContexts = std::vector<std::unique_ptr<IoContext>>;

// `count` contexts (at least one), each marked single-threaded.
IoContexts make_io_contexts(std::size_t count);

// A handler pending on one context may own I/O objects of another (a
// server's acceptor on the first, its connections on the rest): every
// context is shut down before any is destroyed, so no I/O object outlives
// its context. Call once their threads have stopped.
void shutdown_io_contexts(IoContexts& contexts);

}  // namespace nethttp
