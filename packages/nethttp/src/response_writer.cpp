/*
 * Sends one HTTP/1.x response over a client socket. write_header only stages a status; the first
 * write, flush or finish calls prepare_header, which settles the framing (declared length,
 * chunked, or ended by closing), renders the head into the shared head_text string and marks it
 * sent. Each send first tries send_whole_now and awaits send_rest only for what the socket did not
 * take at once. The first failure is kept in failed_, reported once through on_failure_, and
 * returned by every later write, flush and finish.
 */
#include "detail/response_writer.hpp"

#include "detail/wire.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <string>

namespace nethttp::detail {

namespace {

// Awaited operations yield an (error_code, size) tuple instead of throwing.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

errs::Error net_error(std::string_view what, const boost::system::error_code& ec) {
  return errs::Error("nethttp: " + std::string(what) + ": " + ec.message());
}

}  // namespace

ConnectionWriter::ConnectionWriter(asio::ip::tcp::socket& stream, std::string& head_text, int version, bool keep_alive,
                                   bool head, const bool* request_broken)
    : stream_(stream), head_text_(head_text), head_(head), keep_alive_(keep_alive), request_broken_(request_broken) {
  res_.version(version);
}

// Only the first status staged before the header counts; later calls change nothing.
void ConnectionWriter::write_header(unsigned status) {
  if (!header_sent_ && !status_staged_) {
    res_.result(status);
    status_staged_ = true;
  }
}

Task<errs::Error> ConnectionWriter::write_interim(unsigned status, const http::fields& fields) {
  if (header_sent_) co_return errs::Error("nethttp: interim response after header");
  // Only 1xx codes other than 101 pass; they go out at once, apart from the final header, whose
  // staged state stays untouched.
  if (status < 100 || status > 199 || status == 101) co_return errs::Error("nethttp: not an interim status");
  http::response<http::empty_body> interim{static_cast<http::status>(status), res_.version()};
  for (const auto& f : fields) interim.insert(f.name_string(), f.value());
  auto [ec, n] = co_await http::async_write(stream_, interim, kTuple);
  if (ec) co_return fail(net_error("write interim response", ec));
  co_return errs::Error{};
}

Task<errs::Error> ConnectionWriter::write(asio::const_buffer data) {
  if (failed_) co_return failed_;
  const bool with_header = !header_sent_;
  if (with_header) {
    // The header goes out together with the first piece of the body: one
    // write instead of two.
    if (auto e = prepare_header(); e) co_return e;
    if (!body_allowed_ || data.size() == 0) co_return co_await write_prepared_header();
  }
  if (!body_allowed_ || data.size() == 0) co_return errs::Error{};
  // A declared length is a hard cap: with 10 declared and 8 written, a 5-byte piece gives 13 > 10
  // and fails; keep-alive ends because the framing can no longer be trusted.
  if (declared_ && written_ + data.size() > *declared_) {
    keep_alive_ = false;
    co_return fail(errs::Error("nethttp: response body longer than its Content-Length"));
  }
  // Unused slots are empty buffers, so one gather write carries any mix of head, chunk-size line,
  // data and closing CRLF.
  std::array<char, 24> size_line;
  const asio::const_buffer empty;
  const std::array<asio::const_buffer, 4> pieces{
      with_header ? asio::buffer(head_text_) : empty,
      chunked_ ? chunk_size_line(data.size(), size_line) : empty,
      data,
      chunked_ ? asio::buffer(kCrlf.data(), kCrlf.size()) : empty,
  };
  std::size_t sent;
  boost::system::error_code ec;
  if (!send_whole_now(stream_, pieces, sent, ec)) ec = co_await send_rest(stream_, pieces, sent);
  if (ec) co_return fail(net_error("write response", ec));
  // written_ counts body bytes only, never the head or chunk framing.
  written_ += data.size();
  co_return errs::Error{};
}

Task<errs::Error> ConnectionWriter::flush() {
  if (failed_) co_return failed_;
  if (!header_sent_) co_return co_await send_header();
  co_return errs::Error{};
}

Task<errs::Error> ConnectionWriter::finish() {
  if (failed_) co_return failed_;
  if (!header_sent_) {
    if (!status_staged_) res_.result(http::status::ok);
    // A response finished with nothing written and no framing gets Content-Length: 0, so the
    // connection need not chunk or close to end it.
    if (!res_.has_content_length() && !res_.chunked() && written_ == 0) res_.content_length(0);
    if (auto e = co_await send_header(); e) co_return e;
  }
  errs::Error done;
  if (finish_now(done)) co_return done;
  // What is left is the last chunk.
  const std::array<asio::const_buffer, 1> last{asio::buffer(kLastChunk.data(), kLastChunk.size())};
  std::size_t sent;
  boost::system::error_code ec;
  if (!send_whole_now(stream_, last, sent, ec)) ec = co_await send_rest(stream_, last, sent);
  if (ec) co_return fail(net_error("finish response", ec));
  co_return errs::Error{};
}

// Returns true when the answer can end without I/O, with the outcome in e; false when the header
// is still unsent or a last chunk must go out.
bool ConnectionWriter::finish_now(errs::Error& e) {
  if (failed_) {
    e = failed_;
    return true;
  }
  if (!header_sent_) return false;
  // With 10 declared and 7 written, the client would wait for 3 more bytes, so the connection
  // cannot be reused.
  if (body_allowed_ && declared_ && written_ < *declared_) {
    keep_alive_ = false;
    e = fail(errs::Error("nethttp: response body shorter than its Content-Length"));
    return true;
  }
  if (body_allowed_ && chunked_) return false;  // the last chunk goes out
  e = {};
  return true;
}

Task<errs::Error> ConnectionWriter::send_header() {
  if (auto e = prepare_header(); e) co_return e;
  co_return co_await write_prepared_header();
}

Task<errs::Error> ConnectionWriter::write_prepared_header() {
  const std::array<asio::const_buffer, 1> head{asio::buffer(head_text_)};
  std::size_t sent;
  boost::system::error_code ec;
  if (!send_whole_now(stream_, head, sent, ec)) ec = co_await send_rest(stream_, head, sent);
  if (ec) co_return fail(net_error("write response header", ec));
  co_return errs::Error{};
}

errs::Error ConnectionWriter::prepare_header() {
  if (request_broken_ && *request_broken_) {
    // What the handler meant to say does not go out; the client learns its
    // request was malformed, and the connection ends with this answer.
    res_ = {};
    res_.version(11);
    res_.result(http::status::bad_request);
    res_.set(http::field::content_type, "text/plain; charset=utf-8");
    res_.content_length(0);
    status_staged_ = true;
    keep_alive_ = false;
    body_allowed_ = false;
    declared_.reset();
    res_.keep_alive(false);
    header_sent_ = true;
    render_head(res_, head_text_);
    return {};
  }
  if (!status_staged_) res_.result(http::status::ok);
  const auto status = res_.result_int();
  // These statuses never carry a body, whatever the handler set.
  const bool no_body_status = (status >= 100 && status < 200) || status == 204 || status == 304;
  body_allowed_ = !head_ && !no_body_status;
  // One walk over the fields, not a lookup per name: every response passes here.
  std::string_view cl, connection;
  bool has_cl = false, has_connection = false;
  for (auto it = res_.begin(); it != res_.end();) {
    const auto name = it->name();
    // Transfer-Encoding is always dropped because the writer decides chunking itself;
    // Content-Length is dropped only where no body may follow.
    if (name == http::field::transfer_encoding || (name == http::field::content_length && no_body_status)) {
      it = res_.erase(it);
      continue;
    }
    // Of repeated Content-Length or Connection fields, only the first value is read.
    if (name == http::field::content_length && !std::exchange(has_cl, true)) cl = it->value();
    if (name == http::field::connection && !std::exchange(has_connection, true)) connection = it->value();
    ++it;
  }
  if (beast::iequals(connection, "close")) keep_alive_ = false;
  if (!no_body_status) {
    if (!cl.empty()) {
      std::uint64_t length = 0;
      // The whole value must be digits: "12a" stops at 'a', so end misses the last character and
      // the response fails.
      const auto [end, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), length);
      if (ec != std::errc() || end != cl.data() + cl.size())
        return fail(errs::Error("nethttp: invalid Content-Length in response"));
      declared_ = length;
    } else if (!head_) {
      if (res_.version() >= 11) {
        res_.chunked(true);
        chunked_ = true;
      } else {
        keep_alive_ = false;
      }
    }
  }
  // Keeping an HTTP/1.1 connection open needs no field; only then is there nothing to write.
  if (has_connection || res_.version() < 11 || !keep_alive_) res_.keep_alive(keep_alive_);
  header_sent_ = true;
  render_head(res_, head_text_);
  return {};
}

// Only the first error is stored and triggers on_failure_; each call still returns its own error.
errs::Error ConnectionWriter::fail(errs::Error e) {
  if (!failed_) {
    failed_ = e;
    if (on_failure_) on_failure_();
  }
  return e;
}

}  // namespace nethttp::detail
