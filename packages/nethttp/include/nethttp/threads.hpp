// I/O contexts run by one thread each. Work on such a context is already
// serialised, so the server gives its connections no strand and the
// transport keeps an exchange on the caller's context as it is: a request
// never changes threads and never waits on another thread's queue.
#pragma once

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace nethttp {

// Declares that only one thread ever runs `io`. Call before it runs.
void mark_single_threaded(boost::asio::io_context& io);
bool is_single_threaded(boost::asio::execution_context& ctx);

// The default number of I/O threads: one per hardware thread, at least two.
std::size_t default_io_threads();

// `count` contexts (at least one), each marked single-threaded.
std::vector<std::unique_ptr<boost::asio::io_context>> make_io_contexts(std::size_t count);

}  // namespace nethttp
