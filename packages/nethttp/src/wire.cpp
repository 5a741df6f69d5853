#include "detail/wire.hpp"

#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace nethttp::detail {

namespace {

// A head is sized first, then copied in place: one growth of `out` at
// most, and no capacity check per piece.
std::size_t fields_size(const http::fields& fields) {
  std::size_t size = kCrlf.size();
  for (const auto& f : fields) size += f.name_string().size() + f.value().size() + 4;
  return size;
}

char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* put_fields(const http::fields& fields, char* p) {
  for (const auto& f : fields) {
    p = put(p, f.name_string());
    p = put(p, ": ");
    p = put(p, f.value());
    p = put(p, kCrlf);
  }
  return put(p, kCrlf);
}

constexpr std::size_t kVersionSize = 8;  // "HTTP/1.1"

char* put_version(unsigned version, char* p) {
  p = put(p, "HTTP/");
  *p++ = static_cast<char>('0' + version / 10 % 10);
  *p++ = '.';
  *p++ = static_cast<char>('0' + version % 10);
  return p;
}

}  // namespace

void render_head(const http::response_header<>& head, std::string& out) {
  const std::string_view reason = head.reason();
  out.resize(kVersionSize + 5 + reason.size() + kCrlf.size() + fields_size(head));
  char* p = put_version(head.version(), out.data());
  const unsigned code = head.result_int();
  *p++ = ' ';
  *p++ = static_cast<char>('0' + code / 100 % 10);
  *p++ = static_cast<char>('0' + code / 10 % 10);
  *p++ = static_cast<char>('0' + code % 10);
  *p++ = ' ';
  p = put(p, reason);
  p = put(p, kCrlf);
  put_fields(head, p);
}

void render_head(const http::request_header<>& head, std::string_view target, std::string& out) {
  const std::string_view method = head.method_string();
  out.resize(method.size() + 1 + target.size() + 1 + kVersionSize + kCrlf.size() + fields_size(head));
  char* p = put(out.data(), method);
  *p++ = ' ';
  p = put(p, target);
  *p++ = ' ';
  p = put_version(head.version(), p);
  p = put(p, kCrlf);
  put_fields(head, p);
}

asio::const_buffer chunk_size_line(std::size_t size, std::array<char, 24>& space) {
  auto [end, ec] = std::to_chars(space.data(), space.data() + space.size() - 2, size, 16);
  *end++ = '\r';
  *end++ = '\n';
  return asio::buffer(space.data(), static_cast<std::size_t>(end - space.data()));
}

template <bool isRequest>
bool HeaderReader<isRequest>::run() {
  boost::system::error_code ec;
  while (!parser_.is_header_done()) {
    if (buffer_.size() > 0) {
      const auto used = parser_.put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more)
        ec = {};
      else if (ec)
        return finish(ec);
      else if (used > 0)
        continue;
    }
    const auto room = beast::read_size(buffer_, 65536);
    if (room == 0) return finish(http::error::buffer_overflow);
    try {
      room_ = buffer_.prepare(room);
    } catch (const std::length_error&) {
      return finish(http::error::buffer_overflow);
    }
    const auto got = socket_.read_some(room_, ec);
    // Nothing there: the caller reads asynchronously rather than waits,
    // since the reactor keeps a read without telling epoll again, and it
    // often skips a second try at the empty socket.
    if (ec == asio::error::would_block || ec == asio::error::try_again) return false;
    if (take(ec, got)) return true;
  }
  return finish({});
}

template <bool isRequest>
bool HeaderReader<isRequest>::take(boost::system::error_code ec, std::size_t n) {
  if (ec == asio::error::eof) {
    // Nothing of a message is the clean end of the stream; part of one is
    // what the parser makes of the end.
    if (!parser_.got_some()) return finish(http::error::end_of_stream);
    ec = {};
    parser_.put_eof(ec);
    return finish(ec);
  }
  if (ec) return finish(ec);
  buffer_.commit(n);
  return false;
}

template <bool isRequest>
bool HeaderReader<isRequest>::received(boost::system::error_code ec, std::size_t n) {
  return take(ec, n) || run();
}

template class HeaderReader<true>;
template class HeaderReader<false>;

}  // namespace nethttp::detail
