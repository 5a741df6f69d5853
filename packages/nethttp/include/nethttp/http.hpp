// The handler model every host component is written against: a Request with
// a streamed body and a ResponseWriter that streams the answer, both driven
// by C++20 coroutines on the connection's executor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errs/errs.hpp"
#include "nethttp/context.hpp"

namespace nethttp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

template <class T>
using Task = asio::awaitable<T>;

// A streamed message body. read_some returns 0 once the body is complete.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer buffer) = 0;
  // Releases the body early; further reads fail. Safe to call more than once.
  virtual errs::Error close() { return {}; }
  // True when the rest of the body is in memory, so no read will wait.
  virtual bool buffered() const { return false; }
  // True when the body is known to have ended: a read would return 0 at once.
  virtual bool exhausted() const { return false; }
};

// A body held in memory (tests, small generated bodies).
class StringBody final : public BodyReader {
 public:
  explicit StringBody(std::string data = {}) : data_(std::move(data)) {}
  Task<errs::Result<std::size_t>> read_some(asio::mutable_buffer buffer) override;
  errs::Error close() override {
    closed_ = true;
    return {};
  }
  bool buffered() const override { return true; }
  bool exhausted() const override { return !closed_ && offset_ == data_.size(); }
  // What read_some has not handed out yet (nothing once closed).
  std::string_view unread() const { return closed_ ? std::string_view() : std::string_view(data_).substr(offset_); }

 private:
  std::string data_;
  std::size_t offset_ = 0;
  bool closed_ = false;
};

enum class TargetForm { origin, absolute, authority, asterisk };

struct Request {
  http::verb method = http::verb::get;
  std::string method_text = "GET";
  int version = 11;               // 10 or 11
  std::string target;             // request-target exactly as received
  TargetForm form = TargetForm::origin;
  std::string authority;          // absolute-form authority, else the Host header
  std::string raw_path;           // path as written (still escaped)
  std::string path;               // percent-decoded path
  std::string raw_query;          // after "?", without it; empty when none
  bool has_query = false;         // a "?" was present, even with nothing after it
  http::fields headers;
  std::optional<std::uint64_t> content_length;  // absent for chunked or no length
  bool chunked = false;
  std::string remote_address;
  std::shared_ptr<BodyReader> body;  // never null
  ContextPtr context;                // ends when the client goes away or the exchange ends

  // Reads the whole body, failing with `too_large_text` beyond `limit` bytes.
  Task<errs::Result<std::string>> read_body(std::size_t limit, std::string too_large_text = "nethttp: body too large");
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Headers to send; changes after the header was sent have no effect.
  virtual http::fields& headers() = 0;
  // Stages the status; the header goes out with the first write or flush.
  virtual void write_header(unsigned status) = 0;
  // Sends an interim (1xx) response before the final one.
  virtual Task<errs::Error> write_interim(unsigned status, const http::fields& fields) = 0;
  virtual Task<errs::Error> write(asio::const_buffer data) = 0;
  // Pushes out everything written so far, header included.
  virtual Task<errs::Error> flush() = 0;
  virtual bool header_sent() const = 0;
  virtual unsigned status() const = 0;

  Task<errs::Error> write(std::string_view text) { return write(asio::buffer(text.data(), text.size())); }
};

using Handler = std::function<Task<void>(Request&, ResponseWriter&)>;
// Wraps the next handler.
using Middleware = std::function<Handler(Handler next)>;

// Writes a complete small answer with Content-Length.
Task<errs::Error> reply(ResponseWriter& w, unsigned status, std::string_view content_type, std::string_view body);

// Go-style lexical path cleaning: "." and ".." resolved, duplicate "/" removed,
// rooted result, trailing "/" dropped (except for "/").
std::string clean_path(std::string_view path);

// Percent-decodes; nullopt on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// Fills method, target, form, authority, path and query from a request-target.
// Returns an error text when the target cannot be parsed.
errs::Error parse_target(Request& r, std::string_view target);
// The same, with the Host header given: for a request whose fields are
// not in r.headers yet.
errs::Error parse_target(Request& r, std::string_view target, std::string_view host);

}  // namespace nethttp
