/*
 * Runs the HTTP server over real loopback sockets and tests a few of its helpers. Most tests give
 * testkit::LiveServer a handler coroutine, then check what testkit::fetch or a raw socket
 * receives. The tests cover streaming and keep-alive, request targets, failures raised or caused
 * by a handler, path helpers, and Context cancellation. The last tests build a Server by hand over
 * two single-threaded I/O contexts. They show that each connection's handler and its upstream
 * round trip stay on one thread, and that each thread keeps its own pooled upstream connection.
 */
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "nethttp/fake_upstream.hpp"
#include "nethttp/files.hpp"
#include "nethttp/testing.hpp"
#include "nethttp/threads.hpp"
#include "nethttp/transport.hpp"

using namespace nethttp;

TEST(Server, StreamsChunkedAndKeepsAlive) {
  testkit::LiveServer srv([](Request& r, ResponseWriter& w) -> Task<void> {
    // With the 1 MiB limit, a failed read does not end the handler; the body then reads as ERR.
    auto body = co_await r.read_body(1 << 20);
    w.headers().set(http::field::content_type, "text/plain");
    // Named locals: GCC 12 mishandles temporaries inside co_await expressions.
    const std::string first = "path=" + r.path + ";";
    const std::string second = "body=" + (body ? *body : std::string("ERR"));
    co_await w.write(first);
    // The flush sends the header before the handler has finished, so no length is known yet and
    // the answer must be chunked.
    co_await w.flush();
    co_await w.write(second);
  });
  auto res = testkit::fetch(srv.port(), "POST", "/a%20b?x=1", {}, "hello");
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 200u);
  // The path arrives percent-decoded (%20 becomes a space) and carries no query.
  EXPECT_EQ(res->body, "path=/a b;body=hello");
  EXPECT_EQ(res->headers[http::field::transfer_encoding], "chunked");
}

// The authority is the absolute-form target's, else the Host header's.
TEST(Server, TargetFormsGiveAuthorityAndPath) {
  testkit::LiveServer srv([](Request& r, ResponseWriter& w) -> Task<void> {
    const std::string text = r.authority + "|" + r.path + "|" + r.raw_query;
    co_await reply(w, 200, "text/plain", text);
  });
  for (const char* target : {"http://corvane.localhost/assets/x.js?v=2", "/assets/x.js?v=2"}) {
    auto res = testkit::fetch(srv.port(), "GET", target);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->body, "corvane.localhost|/assets/x.js|v=2") << target;
  }
}

TEST(Server, HandlerExceptionGives500) {
  testkit::LiveServer srv([](Request&, ResponseWriter&) -> Task<void> {
    throw std::runtime_error("boom");
    // co_return only makes the lambda a coroutine; it is never reached.
    co_return;
  });
  auto res = testkit::fetch(srv.port(), "GET", "/");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 500u);
}

// A length the handler set must be a plain number: "3x" is not read as 3.
TEST(Server, MalformedContentLengthOfAnAnswerIsNotSent) {
  std::mutex mu;
  std::string write_error;
  testkit::LiveServer srv([&](Request&, ResponseWriter& w) -> Task<void> {
    w.headers().set(http::field::content_length, "3x");
    const std::string body = "abc";
    auto e = co_await w.write(body);
    std::lock_guard lock(mu);
    write_error = e ? e.text() : "";
  });
  auto res = testkit::fetch(srv.port(), "GET", "/");
  // The client gets no valid answer, while the handler's write returns the error checked below.
  EXPECT_FALSE(res.ok());
  std::lock_guard lock(mu);
  EXPECT_EQ(write_error, "nethttp: invalid Content-Length in response");
}

TEST(Paths, Clean) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "/"}, {"/", "/"}, {"/a/../b", "/b"}, {"//a//b/", "/a/b"}, {"/../..", "/"}, {"a/./b", "/a/b"}};
  for (auto& c : cases) EXPECT_EQ(clean_path(c.in), c.out) << c.in;
}

TEST(Paths, PercentDecode) {
  EXPECT_EQ(percent_decode("a%2Fb").value(), "a/b");
  // A % followed by fewer than two characters, or by non-hex ones, fails instead of passing
  // through unchanged.
  EXPECT_FALSE(percent_decode("%").has_value());
  EXPECT_FALSE(percent_decode("%4").has_value());
  EXPECT_FALSE(percent_decode("%zz").has_value());
}

TEST(Context, ParentCancelsChildAndDeadlineFires) {
  asio::io_context io;
  auto [parent, cancel_parent] = Context::with_cancel(Context::background());
  auto [child, cancel_child] = Context::with_cancel(parent);
  bool fired = false;
  auto reg = child->on_done(io.get_executor(), [&] { fired = true; });
  // Cancelling the parent ends the child at once, but the callback is posted to io, so it only
  // runs inside io.run.
  cancel_parent();
  EXPECT_TRUE(child->done());
  EXPECT_EQ(child->err().text(), kContextCanceled);
  EXPECT_FALSE(fired);  // posted, not run inline
  io.run();
  EXPECT_TRUE(fired);

  asio::io_context io2;
  // The deadline timer lives on io2, so io2.run returns once the 10 ms timer has fired and nothing
  // else is pending.
  auto [timed, cancel_timed] = Context::with_timeout(Context::background(), std::chrono::milliseconds(10), io2.get_executor());
  io2.run();
  EXPECT_TRUE(timed->done());
  EXPECT_EQ(timed->err().text(), kDeadlineExceeded);
}

// A silent client is dropped once the header time-out passes; a kept-alive
// connection whose requests come in time is served throughout.
TEST(Server, HeaderTimeoutDropsSilentClientOnly) {
  ServerOptions options;
  options.header_timeout = std::chrono::seconds(1);
  options.idle_timeout = std::chrono::seconds(1);
  testkit::LiveServer srv([](Request&, ResponseWriter& w) -> Task<void> { co_await reply(w, 200, "text/plain", "ok"); },
                          options);
  asio::io_context io;
  using tcp = asio::ip::tcp;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), srv.port());

  tcp::socket busy(io);
  busy.connect(ep);
  const std::string request = "GET / HTTP/1.1\r\nHost: corvane.localhost\r\n\r\n";
  beast::flat_buffer buffer;
  // Three requests 600 ms apart: 1.8 s in all, each within its deadline.
  for (int i = 0; i < 3; ++i) {
    // A 600 ms gap is shorter than the 1 s time-outs, but three requests take longer than one, so
    // each request must restart the deadline.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    asio::write(busy, asio::buffer(request));
    http::response<http::string_body> res;
    boost::system::error_code ec;
    http::read(busy, buffer, res, ec);
    ASSERT_FALSE(ec) << "request " << i << ": " << ec.message();
    EXPECT_EQ(res.body(), "ok");
  }

  tcp::socket silent(io);
  silent.connect(ep);
  const auto start = std::chrono::steady_clock::now();
  char c;
  boost::system::error_code ec;
  silent.read_some(asio::buffer(&c, 1), ec);  // blocks until the server closes
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ec, asio::error::eof);
  // The 900 ms lower bound allows for timer slack below the 1 s header time-out; 5 s bounds a
  // server that never drops the client.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

// Over single-threaded contexts, connections go to the contexts in turn; a
// connection's handler and its upstream exchange stay on that context's
// thread, and each thread keeps its own upstream connections.
TEST(Server, ContextPerThreadKeepsAnExchangeOnItsThread) {
  testkit::FakeUpstream up([](testkit::FakeUpstream::Conn& c, const testkit::SeenRequest& r) {
    return c.respond(200, {{"Content-Type", "text/plain"}}, r.target);
  });
  auto made = ClientTransport::create();
  ASSERT_TRUE(made.ok()) << made.error().text();
  std::shared_ptr<ClientTransport> transport = *made;

  // Two contexts, each run below by exactly one thread, so a thread id identifies the context.
  auto ios = make_io_contexts(2);
  std::vector<asio::io_context*> raw{ios[0].get(), ios[1].get()};
  std::mutex mu;
  std::vector<std::pair<std::thread::id, std::thread::id>> seen;  // before and after the round trip
  Server server(raw, [&](Request& r, ResponseWriter& w) -> Task<void> {
    const auto before = std::this_thread::get_id();
    OutgoingRequest out;
    out.scheme = "http";
    out.host = "127.0.0.1";
    out.port = std::to_string(up.port());
    out.target = r.path;
    out.context = r.context;
    // Passing r.context ties the upstream exchange to the client's request.
    auto res = co_await transport->round_trip(out);
    std::string body = "ERR";
    if (res) {
      char buf[256];
      body.clear();
      for (;;) {
        auto n = co_await res->body->read_some(asio::buffer(buf));
        // An error result or a zero-byte read both end the loop.
        if (!n || *n == 0) break;
        body.append(buf, *n);
      }
      res->body->close();
    }
    {
      std::lock_guard lock(mu);
      seen.emplace_back(before, std::this_thread::get_id());
    }
    co_await reply(w, 200, "text/plain", body);
  });
  // Port 0 asks the system for a free port; ep holds the one actually bound.
  auto ep = server.listen("127.0.0.1", 0);
  ASSERT_TRUE(ep.ok()) << ep.error().text();
  server.start();
  // Work guards keep io.run from returning while no connection is pending.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> ids;
  for (auto& io : ios) {
    work.push_back(asio::make_work_guard(*io));
    threads.emplace_back([&io = *io] { io.run(); });
    ids.push_back(threads.back().get_id());
  }

  // Each fetch is a new client connection: they alternate between the threads.
  for (int i = 0; i < 4; ++i) {
    auto res = testkit::fetch(ep->port(), "GET", "/n" + std::to_string(i));
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->body, "/n" + std::to_string(i));
  }
  // Shutdown order: stop accepting, release the guards, stop and join the threads, then shut the
  // contexts down.
  server.stop();
  work.clear();
  for (auto& io : ios) io->stop();
  for (auto& t : threads) t.join();
  shutdown_io_contexts(ios);

  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, seen[i].second) << "exchange " << i << " changed threads";
    // With i % 2, connection i is expected on thread i mod 2: the first goes to context 0, then
    // they alternate.
    EXPECT_EQ(seen[i].first, ids[i % 2]) << "exchange " << i;
  }
  // One upstream connection per thread, reused by that thread's next exchange.
  const auto stats = transport->stats();
  // Four exchanges over two threads: one dial per thread, then one reuse each.
  EXPECT_EQ(stats.dialed, 2u);
  EXPECT_EQ(stats.reused, 2u);
  EXPECT_EQ(up.connections(), 2u);
  // The pooled connections go while their contexts still exist.
  transport.reset();
  // made still holds a reference to the transport; replacing it with an error releases that
  // reference here.
  made = errs::Error("done");
}

TEST(Server, NeedsAContext) {
  // An empty list of contexts is refused with std::invalid_argument.
  EXPECT_THROW(Server(std::vector<asio::io_context*>{}, [](Request&, ResponseWriter&) -> Task<void> { co_return; }),
               std::invalid_argument);
}
