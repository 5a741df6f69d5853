/*
 * Test helpers for a local HTTP server. EventStream keeps its socket, read buffer and parser in
 * Impl. The constructor sends the request and reads only the response header. read_exec then
 * continues the same parse, appending body text to raw_ and splitting events from consumed_
 * onward. ScopedEnv changes process environment variables and restores them, env_map answers
 * lookups from a fixed map, raw_status sends arbitrary bytes and reads one status, and temp_dir
 * makes a unique directory.
 */
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support.hpp"

namespace wstest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// buffer_body makes the parser write body bytes into a buffer that read_exec supplies. io is
// declared first because stream is built from it.
struct EventStream::Impl {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
};

EventStream::EventStream(unsigned short port, const std::string& target, std::map<std::string, std::string> headers)
    : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->stream;
  // This deadline covers connect, write and the header read; read_exec sets its own.
  s.expires_after(std::chrono::seconds(20));
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "corvane.localhost");
  req.set(http::field::accept, "text/event-stream");
  for (auto& [k, v] : headers) req.set(k, v);
  http::write(s, req);
  // An event stream has no fixed length, so the default body limit would end reading with an
  // error.
  impl_->parser.body_limit(boost::none);
  // Bytes read past the header stay in buffer and are parsed as body by read_exec.
  http::read_header(s, impl_->buffer, impl_->parser);
  status_ = impl_->parser.get().result_int();
  content_type_ = std::string(impl_->parser.get()[http::field::content_type]);
}

EventStream::~EventStream() { close(); }

void EventStream::close() {
  boost::system::error_code ignored;
  impl_->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  impl_->stream.socket().close(ignored);
}

errs::Result<std::vector<std::string>> EventStream::read_exec(std::size_t n, std::chrono::seconds limit) {
  std::vector<std::string> out;
  auto& p = impl_->parser;
  impl_->stream.expires_after(limit);
  for (;;) {
    // Take every complete event received so far.
    for (auto end = raw_.find("\n\n", consumed_); end != std::string::npos; end = raw_.find("\n\n", consumed_)) {
      const auto block = raw_.substr(consumed_, end - consumed_);
      consumed_ = end + 2;
      std::string event, data;
      std::size_t pos = 0;
      // The <= lets the last line, which has no newline, be handled too; "event: exec\ndata:
      // \"x\"" yields two lines.
      while (pos <= block.size()) {
        auto nl = block.find('\n', pos);
        if (nl == std::string::npos) nl = block.size();
        const auto line = block.substr(pos, nl - pos);
        if (line.rfind("event: ", 0) == 0) event = line.substr(7);
        // Several data lines are joined with no separator.
        if (line.rfind("data: ", 0) == 0) data += line.substr(6);
        pos = nl + 1;
      }
      // Other events, and blocks with no event line, are consumed but not counted.
      if (event != "exec") continue;
      try {
        out.push_back(nlohmann::json::parse(data).get<std::string>());
      } catch (const std::exception& e) {
        return errs::Error(std::string("stream: bad event data: ") + e.what());
      }
      // Later complete events stay in raw_ after consumed_ for the next call.
      if (out.size() == n) return out;
    }
    if (out.size() == n) return out;
    if (p.is_done()) return errs::Error("stream: ended after " + std::to_string(out.size()) + " events");
    char buf[4096];
    // After read_some, the remaining size shows how much was filled: 4096 minus it is appended
    // below.
    p.get().body().data = buf;
    p.get().body().size = sizeof buf;
    boost::system::error_code ec;
    http::read_some(impl_->stream, impl_->buffer, p, ec);
    // need_buffer only means the 4096 bytes were filled.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return errs::Error("stream: " + ec.message() + " after " + std::to_string(out.size()) + " events");
    raw_.append(buf, sizeof buf - p.get().body().size);
  }
}

ScopedEnv::ScopedEnv(std::map<std::string, std::optional<std::string>> vars) {
  for (auto& [k, v] : vars) {
    const char* old = std::getenv(k.c_str());
    saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto& [k, v] : saved_) {
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
}

windowshell::detail::Getenv env_map(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(vars));
  // The shared map outlives every copy of the returned function, so the returned pointers stay
  // valid while one exists.
  return [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

errs::Result<unsigned> raw_status(unsigned short port, const std::string& text) {
  try {
    asio::io_context io;
    beast::tcp_stream s(io);
    s.expires_after(std::chrono::seconds(20));
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(s, asio::buffer(text));
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    http::read_header(s, buffer, parser);
    // Only the header is read. Exceptions, including a timeout, become an Error.
    return parser.get().result_int();
  } catch (const std::exception& e) {
    return errs::Error(std::string("raw: ") + e.what());
  }
}

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "windowshell-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside pattern's buffer, so pattern becomes the created path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace wstest
