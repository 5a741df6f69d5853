/*
 * Recorder captures what a handler writes, and serve drives a handler on a private io_context.
 * LiveServer runs a real Server on loopback I/O threads, and fetch performs one blocking HTTP/1.1
 * exchange with Beast.
 */
#include "nethttp/testing.hpp"

#include "nethttp/transport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

namespace nethttp::testkit {

// Only the first nonzero status given before anything is sent is kept; later calls, and any call
// after send, are ignored.
void Recorder::write_header(unsigned status) {
  if (!sent_ && !staged_) staged_ = status;
}

// Freezes the status, 200 by default, and a copy of the headers at the first write or flush;
// header changes after that are not recorded.
void Recorder::send() {
  if (sent_) return;
  sent_ = true;
  out_.status = staged_ ? staged_ : 200;
  out_.headers = headers_;
}

// Interim statuses are recorded even after fail_writes, and their fields are dropped.
Task<errs::Error> Recorder::write_interim(unsigned status, const http::fields&) {
  out_.interim.push_back(status);
  co_return errs::Error{};
}

// Each write is kept on its own and also appended to body, so a test can check both the chunking
// and the whole.
Task<errs::Error> Recorder::write(asio::const_buffer data) {
  if (fail_) co_return errs::Error("testing: client went away");
  send();
  out_.writes.emplace_back(static_cast<const char*>(data.data()), data.size());
  out_.body.append(static_cast<const char*>(data.data()), data.size());
  co_return errs::Error{};
}

Task<errs::Error> Recorder::flush() {
  if (fail_) co_return errs::Error("testing: client went away");
  send();
  ++out_.flushes;
  co_return errs::Error{};
}

// If nothing has been sent, reports what send would have frozen.
Recorded Recorder::result() const {
  Recorded r = out_;
  if (!sent_) {
    r.status = staged_ ? staged_ : 200;
    r.headers = headers_;
  }
  return r;
}

Request make_request(std::string method, std::string target, std::map<std::string, std::string> headers,
                     std::string body) {
  Request r;
  r.method = http::string_to_verb(method);
  r.method_text = method;
  // Host is set before the given headers, so a "host" entry in headers replaces it.
  r.headers.set(http::field::host, "corvane.localhost");
  for (auto& [k, v] : headers) r.headers.set(k, v);
  // A target that parse_target rejects throws std::invalid_argument with its message.
  if (auto e = parse_target(r, target); e) throw std::invalid_argument(e.text());
  // Only a non-empty body sets content_length; an empty body leaves it unset.
  if (!body.empty()) r.content_length = body.size();
  r.body = std::make_shared<StringBody>(std::move(body));
  r.context = Context::background();
  return r;
}

Recorded serve(const Handler& handler, Request request) {
  asio::io_context io;
  Recorder rec;
  if (!request.context) request.context = Context::background();
  if (!request.body) request.body = std::make_shared<StringBody>();
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(io, handler(request, rec), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  // Until the handler is done; then the upstream connections it left idle
  // here are closed (their armed reads would keep the context running for
  // ever), and what is still under way, on other threads too, finishes.
  while (!done && io.run_one() > 0) {
  }
  close_idle_connections(io);
  io.restart();
  io.run();
  // A handler exception is rethrown only after the io_context has drained.
  if (failure) std::rethrow_exception(failure);
  return rec.result();
}

LiveServer::LiveServer(Handler handler, ServerOptions options, int threads) : server_(io_, std::move(handler), options) {
  auto ep = server_.listen("127.0.0.1", 0);
  if (!ep) throw std::runtime_error(ep.error().text());
  port_ = ep->port();
  // Port 0 picks a free port, and start runs before any I/O thread.
  server_.start();
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

LiveServer::~LiveServer() {
  // The server stops before the context, and then every I/O thread is joined.
  server_.stop();
  io_.stop();
  for (auto& t : threads_) t.join();
}

errs::Result<Response> fetch(unsigned short port, const std::string& method, const std::string& target,
                             std::map<std::string, std::string> headers, const std::string& body) {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    // For a verb Beast does not know, the method text is sent as given.
    if (req.method() == http::verb::unknown) req.method_string(method);
    req.set(http::field::host, "corvane.localhost");
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // prepare_payload sets the framing; POST and PUT get it even with an empty body, so they send
    // Content-Length: 0.
    if (!body.empty() || method == "POST" || method == "PUT") req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    // A HEAD response carries no body, so the parser is told not to wait for one.
    if (method == "HEAD") parser.skip(true);
    http::read(stream, buffer, parser);
    auto res = parser.release();
    Response out;
    out.status = res.result_int();
    out.headers = res.base();
    out.body = std::move(res.body());
    return out;
  } catch (const std::exception& e) {
    return errs::Error(std::string("testing: fetch: ") + e.what());
  }
}

}  // namespace nethttp::testkit
