// Test helpers: run a handler in memory, or talk to a real server over a
// loopback socket with a small blocking client.
#pragma once

#include <boost/asio/io_context.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "nethttp/http.hpp"
#include "nethttp/server.hpp"

namespace nethttp::testkit {

struct Recorded {
  unsigned status = 0;
  http::fields headers;
  std::string body;
  std::vector<std::string> writes;  // each write as it arrived
  std::vector<unsigned> interim;
  int flushes = 0;
};

// A ResponseWriter that records everything.
class Recorder final : public ResponseWriter {
 public:
  http::fields& headers() override { return headers_; }
  void write_header(unsigned status) override;
  Task<errs::Error> write_interim(unsigned status, const http::fields& fields) override;
  Task<errs::Error> write(asio::const_buffer data) override;
  Task<errs::Error> flush() override;
  bool header_sent() const override { return sent_; }
  unsigned status() const override { return out_.status ? out_.status : 200; }
  // Makes every later write fail (a client that went away).
  void fail_writes() { fail_ = true; }

  Recorded result() const;

 private:
  void send();
  http::fields headers_;
  unsigned staged_ = 0;
  bool sent_ = false;
  bool fail_ = false;
  Recorded out_;
};

// Builds a request for in-memory use: target in origin form, headers, body.
Request make_request(std::string method, std::string target, std::map<std::string, std::string> headers = {},
                     std::string body = {});

// Runs handler to completion on a private io_context and records the answer.
Recorded serve(const Handler& handler, Request request);

// A server on 127.0.0.1 with its own I/O thread(s), for real-socket tests.
class LiveServer {
 public:
  explicit LiveServer(Handler handler, ServerOptions options = {}, int threads = 1);
  ~LiveServer();
  unsigned short port() const { return port_; }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  Server server_;
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

struct Response {
  unsigned status = 0;
  http::fields headers;
  std::string body;
};

// One blocking HTTP/1.1 exchange on a fresh connection. `target` is sent as
// is (origin or absolute form); Host defaults to "corvane.localhost".
errs::Result<Response> fetch(unsigned short port, const std::string& method, const std::string& target,
                             std::map<std::string, std::string> headers = {}, const std::string& body = {});

}  // namespace nethttp::testkit
