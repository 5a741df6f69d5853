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

// Sized first, then copied in place: one growth of `out` at most, and no
// capacity check per piece.
void render_fields(const http::fields& fields, std::string& out) {
  std::size_t size = kCrlf.size();
  for (const auto& f : fields) size += f.name_string().size() + f.value().size() + 4;
  const auto start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  const auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  for (const auto& f : fields) {
    put(f.name_string());
    put(": ");
    put(f.value());
    put(kCrlf);
  }
  put(kCrlf);
}

void render_version(unsigned version, std::string& out) {
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
}

}  // namespace

void render_head(const http::response_header<>& head, std::string& out) {
  out.clear();
  render_version(head.version(), out);
  const unsigned code = head.result_int();
  out += ' ';
  out += static_cast<char>('0' + code / 100 % 10);
  out += static_cast<char>('0' + code / 10 % 10);
  out += static_cast<char>('0' + code % 10);
  out += ' ';
  out += head.reason();
  out += kCrlf;
  render_fields(head, out);
}

void render_head(const http::request_header<>& head, std::string_view target, std::string& out) {
  out.clear();
  out += head.method_string();
  out += ' ';
  out += target;
  out += ' ';
  render_version(head.version(), out);
  out += kCrlf;
  render_fields(head, out);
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
