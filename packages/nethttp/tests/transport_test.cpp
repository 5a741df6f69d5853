/*
 * Tests ClientTransport against a FakeUpstream server, or against raw sockets whose listeners
 * never accept, for the timeout cases. Each test starts a Loop whose threads run the io_context
 * and builds an OutgoingRequest with make. It runs fetch_all through Loop::run to gather the
 * status, headers, interim statuses and body. It then checks those results together with the
 * upstream's connection and request counts and the transport's pool stats. Requests are passed by
 * pointer, so each request must outlive the coroutine that uses it.
 */
#include "nethttp/transport.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>

#include "nethttp/fake_upstream.hpp"
#include "nethttp/threads.hpp"

using namespace nethttp;
using namespace std::chrono_literals;
using testkit::FakeUpstream;
using testkit::SeenRequest;

namespace {

// An io_context with two threads for the transport's connections.
struct Loop {
  asio::io_context io;
  // Without the guard, io.run() would return as soon as the queue empties, and the threads would
  // end before the first task is spawned.
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
  // One thread makes it a single-threaded context, as the program's are.
  explicit Loop(int count = 2) {
    // Only the one-thread case is marked, so ResponseHeaderTimeoutCountsFromEachRequest can
    // exercise both kinds of context.
    if (count == 1) mark_single_threaded(io);
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Loop() {
    // Dropping the guard and stopping the context first lets every io.run() return, so the joins
    // below cannot block forever.
    guard.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  template <class T>
  T run(Task<T> task) {
    // Blocks the calling thread on the future until the task finishes on a loop thread. The tests
    // call it from the test thread; on a loop thread it would block a thread the task itself may
    // need.
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
};

// The error comes either from round_trip or from a body read. Status stays 0 and headers stay
// empty when round_trip itself fails.
struct Fetched {
  errs::Error error;
  unsigned status = 0;
  http::fields headers;
  std::string body;
  std::vector<unsigned> interim;
};

// The method is left at its default, which the echo tests see as GET. Tests that need POST, PUT or
// HEAD set both method and method_text.
OutgoingRequest make(std::string scheme, unsigned short port, std::string target, std::string host = "127.0.0.1") {
  OutgoingRequest r;
  r.scheme = std::move(scheme);
  r.host = std::move(host);
  r.port = std::to_string(port);
  r.target = std::move(target);
  // A background context; tests of cancellation replace it with a cancellable one.
  r.context = Context::background();
  return r;
}

Task<Fetched> fetch_all(std::shared_ptr<ClientTransport> t, OutgoingRequest* r) {
  Fetched f;
  // Records each 1xx status in order. Returning an empty Error lets the exchange go on to the
  // final response, as InterimResponsesReachTheHook expects.
  auto interim = [&f](unsigned status, const http::fields&) -> Task<errs::Error> {
    f.interim.push_back(status);
    co_return errs::Error{};
  };
  auto res = co_await t->round_trip(*r, interim);
  if (!res) {
    f.error = res.error();
    co_return f;
  }
  f.status = res->status;
  f.headers = res->headers;
  char buf[4096];
  // Reads until read_some reports 0 bytes (end of body) or an error. An error is kept in f.error,
  // and the body read so far stays in f.body.
  for (;;) {
    auto n = co_await res->body->read_some(asio::buffer(buf));
    if (!n) {
      f.error = n.error();
      break;
    }
    if (*n == 0) break;
    f.body.append(buf, *n);
  }
  // Reached on both the clean-end and the error path, so the body is closed either way before the
  // result is returned.
  res->body->close();
  co_return f;
}

std::shared_ptr<ClientTransport> transport(TransportOptions o = {}) {
  auto t = ClientTransport::create(std::move(o));
  // Turns a failure to create the transport into an exception, which fails the test at setup.
  if (!t) throw std::runtime_error(t.error().text());
  return *t;
}

bool echo(FakeUpstream::Conn& c, const SeenRequest& r) {
  // Method, target and body are joined by single spaces, so a GET with no body answers "GET /path
  // " with a trailing space. The bool that respond gives back is returned as the handler's result.
  const std::string text = r.method + " " + r.target + " " + r.body;
  return c.respond(200, {{"Content-Type", "text/plain"}}, text);
}

}  // namespace

TEST(Transport, PlainRequestsShareOneKeptAliveConnection) {
  Loop loop;
  FakeUpstream up(echo);
  auto t = transport();
  for (int i = 0; i < 3; ++i) {
    auto r = make("http", up.port(), "/a?b=" + std::to_string(i));
    auto f = loop.run(fetch_all(t, &r));
    ASSERT_FALSE(f.error) << f.error.text();
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.body, "GET /a?b=" + std::to_string(i) + " ");
  }
  EXPECT_EQ(up.connections(), 1u);
  // Three sequential requests should dial once, reuse twice and leave that one connection idle in
  // the pool.
  const auto s = t->stats();
  EXPECT_EQ(s.dialed, 1u);
  EXPECT_EQ(s.reused, 2u);
  EXPECT_EQ(s.idle, 1u);
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The Host header carries host:port even for a port that is not a scheme default.
  EXPECT_EQ(seen[0].headers[http::field::host], "127.0.0.1:" + std::to_string(up.port()));
}

TEST(Transport, TlsWithTestAuthorityAndHostNameVerification) {
  Loop loop;
  const auto pki = testkit::make_test_pki();
  FakeUpstream up(echo, pki);
  TransportOptions trusted;
  trusted.extra_ca_pem = {pki.ca_pem};
  auto t = transport(trusted);
  // The default test certificate must verify both for a name and for an IP literal for this loop
  // to pass.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    auto r = make("https", up.port(), "/tls", host);
    auto f = loop.run(fetch_all(t, &r));
    ASSERT_FALSE(f.error) << host << ": " << f.error.text();
    EXPECT_EQ(f.body, "GET /tls ");
  }

  // The system store alone does not know the test authority.
  auto untrusting = transport();
  auto r = make("https", up.port(), "/tls", "localhost");
  auto f = loop.run(fetch_all(untrusting, &r));
  EXPECT_TRUE(f.error);
  EXPECT_NE(f.error.text().find("tls handshake"), std::string::npos) << f.error.text();

  // A certificate for another name is refused even from a trusted authority.
  const auto other = testkit::make_test_pki("DNS:example.invalid");
  FakeUpstream wrong(echo, other);
  TransportOptions trusts_other;
  trusts_other.extra_ca_pem = {other.ca_pem};
  auto t2 = transport(trusts_other);
  auto r2 = make("https", wrong.port(), "/tls", "localhost");
  auto f2 = loop.run(fetch_all(t2, &r2));
  EXPECT_TRUE(f2.error);
}

TEST(Transport, BodiesOfUnknownLengthGoChunkedAndSizedOnesWithLength) {
  Loop loop;
  FakeUpstream up(echo);
  auto t = transport();
  // 100 * 1000 = 100000 bytes, sent with no content_length set.
  const std::string big(100 * 1000, 'x');

  auto r = make("http", up.port(), "/up");
  r.method = http::verb::post;
  r.method_text = "POST";
  r.body = std::make_shared<StringBody>(big);
  auto f = loop.run(fetch_all(t, &r));
  ASSERT_FALSE(f.error) << f.error.text();
  EXPECT_EQ(f.body, "POST /up " + big);

  auto sized = make("http", up.port(), "/up");
  sized.method = http::verb::put;
  sized.method_text = "PUT";
  sized.body = std::make_shared<StringBody>("abc");
  // A content_length equal to the body's size (3 for "abc") should produce a Content-Length header
  // instead of chunked encoding.
  sized.content_length = 3;
  f = loop.run(fetch_all(t, &sized));
  ASSERT_FALSE(f.error) << f.error.text();

  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].chunked);
  EXPECT_EQ(seen[0].body, big);
  EXPECT_FALSE(seen[1].chunked);
  EXPECT_EQ(seen[1].headers[http::field::content_length], "3");

  // A body shorter than its declared length fails and is not sent as complete.
  auto short_body = make("http", up.port(), "/up");
  short_body.method = http::verb::post;
  short_body.method_text = "POST";
  short_body.body = std::make_shared<StringBody>("ab");
  // Declares 5 bytes but supplies only 2.
  short_body.content_length = 5;
  f = loop.run(fetch_all(t, &short_body));
  EXPECT_TRUE(f.error);
}

TEST(Transport, InterimResponsesReachTheHook) {
  Loop loop;
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    // A raw 103 is written ahead of the final response so that it travels through the interim
    // hook.
    c.write("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n");
    return c.respond(200, {}, "done");
  });
  auto t = transport();
  auto r = make("http", up.port(), "/");
  auto f = loop.run(fetch_all(t, &r));
  ASSERT_FALSE(f.error) << f.error.text();
  EXPECT_EQ(f.interim, std::vector<unsigned>{103});
  EXPECT_EQ(f.body, "done");
}

TEST(Transport, ServerClosingAnIdleConnectionIsNotAFailure) {
  Loop loop;
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.respond(200, {}, "once");
    return false;  // closes although the response allowed keep-alive
  });
  auto t = transport();
  for (int i = 0; i < 3; ++i) {
    auto r = make("http", up.port(), "/");
    auto f = loop.run(fetch_all(t, &r));
    ASSERT_FALSE(f.error) << f.error.text();
    EXPECT_EQ(f.body, "once");
    // Waits on the upstream between requests, so its close has happened before the next request
    // looks in the pool.
    up.wait_idle();
  }
  // Each request needs a new connection because the server closes every one.
  EXPECT_EQ(up.connections(), 3u);
}

// Servers drop idle connections together (a keep-alive time-out): the retry
// after the first dead one must not take the next dead one from the pool.
TEST(Transport, SeveralDeadPooledConnectionsStillGiveOneAnswer) {
  Loop loop;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> served{0};
  FakeUpstream up([released, &served](FakeUpstream::Conn& c, const SeenRequest&) {
    // The first three requests block until released, which keeps three connections open at once;
    // later requests are served at once.
    if (served.fetch_add(1) < 3) released.wait();
    c.respond(200, {}, "ok");
    return false;  // closes although the response allowed keep-alive
  });
  auto t = transport();
  std::vector<OutgoingRequest> reqs;
  // The vector is fully built before any coroutine takes &r, so no later push_back can move a
  // request under a running task.
  for (int i = 0; i < 3; ++i) reqs.push_back(make("http", up.port(), "/"));
  std::vector<std::future<Fetched>> running;
  for (auto& r : reqs) running.push_back(asio::co_spawn(loop.io, fetch_all(t, &r), asio::use_future));
  // All three requests have arrived, so three distinct connections exist and all of them enter the
  // pool before the server closes them.
  ASSERT_TRUE(up.wait_requests(3));
  release.set_value();
  for (auto& f : running) EXPECT_FALSE(f.get().error);
  up.wait_idle();

  auto r = make("http", up.port(), "/");
  auto f = loop.run(fetch_all(t, &r));
  ASSERT_FALSE(f.error) << f.error.text();
  EXPECT_EQ(f.body, "ok");
}

TEST(Transport, IdlePoolIsBounded) {
  Loop loop;
  std::promise<void> release;
  auto released = release.get_future().share();
  FakeUpstream up([released](FakeUpstream::Conn& c, const SeenRequest&) {
    // Holding every answer until four requests have arrived forces four separate connections.
    released.wait();
    return c.respond(200, {}, "ok");
  });
  TransportOptions o;
  o.max_idle_per_host = 2;
  auto t = transport(o);
  std::vector<OutgoingRequest> reqs;
  for (int i = 0; i < 4; ++i) reqs.push_back(make("http", up.port(), "/"));
  std::vector<std::future<Fetched>> running;
  for (auto& r : reqs) running.push_back(asio::co_spawn(loop.io, fetch_all(t, &r), asio::use_future));
  ASSERT_TRUE(up.wait_requests(4));
  release.set_value();
  for (auto& f : running) EXPECT_FALSE(f.get().error);
  // Four connections finished, yet with max_idle_per_host = 2 only two stay idle.
  EXPECT_EQ(t->stats().idle, 2u);
  EXPECT_EQ(up.connections(), 4u);
}

TEST(Transport, ConnectTimeoutOnAFullBacklog) {
  // A listener that never accepts, with its backlog filled: further SYNs are
  // dropped, so connecting hangs without any packet leaving the machine.
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A backlog of 0 fills after few connections; the four fillers below take it up.
  ASSERT_EQ(::listen(lfd, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  const unsigned short port = ntohs(addr.sin_port);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so each filler's connect returns at once instead of hanging the test thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  // Gives the kernel time to settle the filler connections before the transport dials.
  std::this_thread::sleep_for(100ms);

  Loop loop;
  TransportOptions o;
  o.connect_timeout = 300ms;
  auto t = transport(o);
  auto r = make("http", port, "/");
  auto f = loop.run(fetch_all(t, &r));
  EXPECT_TRUE(f.error);
  // The connect_timeout of 300ms must end the dial with an "i/o timeout" error.
  EXPECT_NE(f.error.text().find("i/o timeout"), std::string::npos) << f.error.text();
  for (int fd : fillers) ::close(fd);
  ::close(lfd);
}

TEST(Transport, TlsHandshakeTimeout) {
  // The kernel completes the TCP handshake for a listener that never
  // accepts; nobody ever answers the ClientHello.
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A real backlog lets the TCP handshake complete, so only the TLS step can time out.
  ASSERT_EQ(::listen(lfd, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  Loop loop;
  TransportOptions o;
  o.tls_handshake_timeout = 300ms;
  auto t = transport(o);
  auto r = make("https", ntohs(addr.sin_port), "/", "localhost");
  auto f = loop.run(fetch_all(t, &r));
  ::close(lfd);
  EXPECT_TRUE(f.error);
  // The failure must name the TLS handshake timeout, not a connect timeout.
  EXPECT_NE(f.error.text().find("TLS handshake timeout"), std::string::npos) << f.error.text();
}

TEST(Transport, ResponseHeaderTimeoutClosesTheConnection) {
  FakeUpstream mute([](FakeUpstream::Conn& c, const SeenRequest&) {
    // The handler never answers and holds the connection until the client closes it.
    c.wait_closed();
    return false;
  });
  Loop loop;
  TransportOptions o;
  o.response_header_timeout = 300ms;
  auto t = transport(o);
  auto r = make("http", mute.port(), "/");
  auto f = loop.run(fetch_all(t, &r));
  EXPECT_TRUE(f.error);
  EXPECT_NE(f.error.text().find("timeout awaiting response headers"), std::string::npos) << f.error.text();
  // The upstream going idle shows that the transport closed the connection after the header
  // timeout; nothing is put back in the pool.
  EXPECT_TRUE(mute.wait_idle());
  EXPECT_EQ(t->stats().idle, 0u);
}

// A request on a pooled connection gets its whole header time-out, counted
// from its own start, whether one thread runs the connections (one wait
// whose deadline moves) or several (a wait per request).
TEST(Transport, ResponseHeaderTimeoutCountsFromEachRequest) {
  // Run once with a single-threaded context and once with two threads, since the comment above
  // names two ways of waiting.
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest& r) {
      if (r.target == "/quick") return c.respond(200, {}, "ok");
      c.wait_closed();
      return false;
    });
    Loop loop(threads);
    TransportOptions o;
    o.response_header_timeout = 400ms;
    auto t = transport(o);
    auto quick = make("http", up.port(), "/quick");
    ASSERT_FALSE(loop.run(fetch_all(t, &quick)).error);
    // The first request's wait is still pending when the second one starts.
    std::this_thread::sleep_for(250ms);
    auto mute = make("http", up.port(), "/mute");
    const auto start = std::chrono::steady_clock::now();
    auto f = loop.run(fetch_all(t, &mute));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(f.error.text().find("timeout awaiting response headers"), std::string::npos) << f.error.text();
    EXPECT_GE(waited, 400ms);
    // One connection means the mute request reused the pooled connection, so the test exercises
    // the pooled-connection case.
    EXPECT_EQ(up.connections(), 1u);
  }
}

TEST(Transport, ContextCancellationAbortsAWaitingRequest) {
  FakeUpstream mute([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.wait_closed();
    return false;
  });
  Loop loop;
  auto t = transport();
  auto r = make("http", mute.port(), "/");
  // ctx and cancel form a pair: calling cancel ends ctx and every request that uses it.
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  r.context = ctx;
  auto pending = asio::co_spawn(loop.io, fetch_all(t, &r), asio::use_future);
  ASSERT_TRUE(mute.wait_requests(1));
  cancel();
  // Bounded at 5s so a cancel that never takes effect fails the test instead of hanging it.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  auto f = pending.get();
  EXPECT_TRUE(f.error);
  EXPECT_NE(f.error.text().find(kContextCanceled), std::string::npos) << f.error.text();
  EXPECT_TRUE(mute.wait_idle());

  // A context that has already ended never dials.
  auto r2 = make("http", mute.port(), "/");
  // ctx was cancelled above, so this request must fail without making a second connection.
  r2.context = ctx;
  auto f2 = loop.run(fetch_all(t, &r2));
  EXPECT_TRUE(f2.error);
  EXPECT_EQ(mute.connections(), 1u);
}

TEST(Transport, ClosingTheBodyFromAnotherThreadCutsTheTransferOff) {
  std::atomic<bool> stop{false};
  FakeUpstream streaming([&stop](FakeUpstream::Conn& c, const SeenRequest&) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    while (!stop && c.write("5\r\nhello\r\n")) std::this_thread::sleep_for(20ms);
    return false;
  });
  Loop loop;
  auto t = transport();
  auto r = make("http", streaming.port(), "/video");
  // Returns only the body reader, or nullptr on failure, so the transfer stays open for the reader
  // below.
  auto start = [](std::shared_ptr<ClientTransport> tr, OutgoingRequest* rq) -> Task<std::shared_ptr<BodyReader>> {
    auto res = co_await tr->round_trip(*rq);
    co_return res ? res->body : nullptr;
  };
  auto body = loop.run(start(t, &r));
  ASSERT_TRUE(body);
  // Read until the transfer is cut off; close from a foreign thread meanwhile.
  std::thread closer([body] {
    std::this_thread::sleep_for(200ms);
    body->close();
  });
  auto reader = [](std::shared_ptr<BodyReader> b) -> Task<std::pair<std::size_t, errs::Error>> {
    std::size_t total = 0;
    char buf[64];
    for (;;) {
      auto n = co_await b->read_some(asio::buffer(buf));
      if (!n) co_return std::make_pair(total, n.error());
      // A clean end of body is turned into its own error, which the check below rules out, so only
      // a cut-off transfer passes.
      if (*n == 0) co_return std::make_pair(total, errs::Error("unexpected end"));
      total += *n;
    }
  };
  auto [total, err] = loop.run(reader(body));
  closer.join();
  // Set after the join so the upstream handler leaves its loop even if its writes still succeed.
  stop = true;
  EXPECT_GT(total, 0u);
  EXPECT_TRUE(err);
  EXPECT_NE(err.text(), "unexpected end");
  EXPECT_TRUE(streaming.wait_idle());
  EXPECT_EQ(t->stats().idle, 0u);
}

TEST(Transport, IgnoresProxyEnvironment) {
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  FakeUpstream up(echo);
  Loop loop;
  auto t = transport();
  auto r = make("http", up.port(), "/direct");
  auto f = loop.run(fetch_all(t, &r));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_FALSE(f.error) << f.error.text();
  EXPECT_EQ(f.body, "GET /direct ");
}

// A HEAD answer is complete with its header, but its connection is not
// reused: a server that sends a body anyway would answer the next request.
TEST(Transport, HeadAndNoContentResponsesReleaseAtOnce) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest& r) {
    // The HEAD answer declares 1234 bytes but sends none; the client must not wait for a body.
    if (r.method == "HEAD") return c.write("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
    return c.respond(204, {}, "", false);
  });
  Loop loop;
  auto t = transport();
  auto head = make("http", up.port(), "/");
  head.method = http::verb::head;
  head.method_text = "HEAD";
  auto f = loop.run(fetch_all(t, &head));
  ASSERT_FALSE(f.error) << f.error.text();
  EXPECT_EQ(f.headers[http::field::content_length], "1234");
  EXPECT_EQ(f.body, "");
  for (int i = 0; i < 2; ++i) {
    auto nc = make("http", up.port(), "/");
    f = loop.run(fetch_all(t, &nc));
    ASSERT_FALSE(f.error) << f.error.text();
    EXPECT_EQ(f.status, 204u);
  }
  // Two connections: the HEAD connection is not reused, and both 204 answers share the other one.
  EXPECT_EQ(up.connections(), 2u);
}

// Bytes a server sends after the end of an answer must never become the
// answer to a later, unrelated request on the same pooled connection.
TEST(Transport, StrayBytesAfterAnAnswerNeverReachTheNextRequest) {
  struct Case {
    const char* name;
    const char* first_method;
    const char* first_answer;  // written whole
    const char* later;         // written after a pause
  };
  // Each case writes first_answer whole, and after a pause writes later bytes that belong to no
  // request.
  const Case cases[] = {
      {"late unsolicited answer", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"},
      {"uncounted trailing line", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst",
       "\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"},
      {"body in answer to HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "stale"},
      {"interim then final then stray", "GET",
       "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::atomic<bool> stray_sent{false};
    FakeUpstream up([&tc, &stray_sent](FakeUpstream::Conn& c, const SeenRequest& r) {
      if (r.target == "/first") {
        c.write(tc.first_answer);
        // The pause lets the client finish the first answer before the stray bytes arrive.
        std::this_thread::sleep_for(50ms);
        const bool ok = c.write(tc.later);
        stray_sent = true;
        // Keep-alive follows whether the stray write succeeded, so the connection stays open on
        // the server side.
        return ok;
      }
      return c.respond(200, {}, "fresh " + r.target);
    });
    Loop loop;
    auto t = transport();
    auto first = make("http", up.port(), "/first");
    first.method = http::string_to_verb(tc.first_method);
    first.method_text = tc.first_method;
    auto f = loop.run(fetch_all(t, &first));
    ASSERT_FALSE(f.error) << f.error.text();
    // Over loopback a finished write is already in the client's receive
    // queue; a loaded machine may delay the writer well past any fixed sleep.
    for (int i = 0; i < 500 && !stray_sent; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(stray_sent);
    // Both later requests must receive their own "fresh" answers, never the stale bytes.
    for (const char* target : {"/second", "/third"}) {
      auto next = make("http", up.port(), target);
      f = loop.run(fetch_all(t, &next));
      ASSERT_FALSE(f.error) << f.error.text();
      EXPECT_EQ(f.body, std::string("fresh ") + target);
    }
  }
}

// The pool notices a server's close (or stray byte) while the connection
// waits, not only when a request takes it.
TEST(Transport, IdleConnectionClosedByTheServerLeavesThePool) {
  FakeUpstream up([](FakeUpstream::Conn& c, const SeenRequest&) {
    c.respond(200, {}, "ok");
    return false;
  });
  Loop loop;
  auto t = transport();
  auto r = make("http", up.port(), "/");
  ASSERT_FALSE(loop.run(fetch_all(t, &r)).error);
  up.wait_idle();
  // Polls up to 100 × 10ms = 1s, with no new request, for the pool to drop the connection the
  // server closed.
  for (int i = 0; i < 100 && t->stats().idle != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(t->stats().idle, 0u);
}

TEST(Transport, RejectsBadTargets) {
  Loop loop;
  auto t = transport();
  // A scheme other than http or https is refused.
  auto r = make("ftp", 21, "/");
  EXPECT_TRUE(loop.run(fetch_all(t, &r)).error);
  auto p = make("http", 1, "/");
  // Port text in a non-decimal form is refused even though the original port was valid.
  p.port = "0x50";
  EXPECT_TRUE(loop.run(fetch_all(t, &p)).error);
}
