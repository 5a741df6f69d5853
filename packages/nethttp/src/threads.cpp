#include "nethttp/threads.hpp"

#include <algorithm>
#include <boost/asio/strand.hpp>
#include <atomic>
#include <cstdint>
#include <thread>

namespace nethttp {

namespace asio = boost::asio;

namespace {

// Present on a context exactly when it is single-threaded; a service dies
// with its context, so a later context at the same address is not mistaken.
// Moves on whenever a marking is made or dies, so an answer a thread keeps
// (see is_single_threaded) never outlives the context it was about.
std::atomic<std::uint64_t> markings_changed{0};

struct SingleThreaded final : asio::execution_context::service {
  using key_type = SingleThreaded;
  static inline asio::execution_context::id id;
  explicit SingleThreaded(asio::execution_context& ctx) : asio::execution_context::service(ctx) {
    markings_changed.fetch_add(1, std::memory_order_release);
  }
  ~SingleThreaded() override { markings_changed.fetch_add(1, std::memory_order_release); }
  void shutdown() override {}
};

}  // namespace

void mark_single_threaded(asio::io_context& io) {
  if (!asio::has_service<SingleThreaded>(io)) asio::make_service<SingleThreaded>(io);
}

bool is_single_threaded(asio::execution_context& ctx) {
  // Asked on every exchange, nearly always about the thread's own context:
  // the last answer is kept, since a service lookup takes the registry's lock.
  struct Memo {
    const asio::execution_context* ctx = nullptr;
    std::uint64_t generation = 0;
    bool answer = false;
  };
  thread_local Memo memo;
  const auto generation = markings_changed.load(std::memory_order_acquire);
  if (memo.ctx == &ctx && memo.generation == generation) return memo.answer;
  const bool answer = asio::has_service<SingleThreaded>(ctx);
  memo = Memo{&ctx, generation, answer};
  return answer;
}

asio::any_io_executor unwrap_strand(const asio::any_io_executor& ex) {
  // A context's own executor, the common case, is asked first: a type
  // that matches compares by address, a miss compares type names as text.
  if (ex.target<asio::io_context::executor_type>()) return ex;
  if (auto* s = ex.target<asio::strand<asio::io_context::executor_type>>()) return s->get_inner_executor();
  if (auto* s = ex.target<asio::strand<asio::any_io_executor>>()) return s->get_inner_executor();
  return ex;
}

std::size_t default_io_threads() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

void shutdown_io_contexts(IoContexts& contexts) {
  for (auto& io : contexts) io->shutdown();
}

IoContexts make_io_contexts(std::size_t count) {
  IoContexts out;
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
    // Hint 1: work posted from its own thread stays in a private queue.
    auto io = std::make_unique<IoContext>(1);
    mark_single_threaded(*io);
    out.push_back(std::move(io));
  }
  return out;
}

}  // namespace nethttp
