#include "detail/wire.hpp"

#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <charconv>
#include <stdexcept>
#include <tuple>

namespace nethttp::detail {

namespace {

void render_fields(const http::fields& fields, std::string& out) {
  for (const auto& f : fields) {
    out += f.name_string();
    out += ": ";
    out += f.value();
    out += kCrlf;
  }
  out += kCrlf;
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

void render_head(const http::request_header<>& head, std::string& out) {
  out.clear();
  out += head.method_string();
  out += ' ';
  out += head.target();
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
Task<boost::system::error_code> read_header_now(asio::ip::tcp::socket& socket, beast::flat_buffer& buffer,
                                                http::basic_parser<isRequest>& parser) {
  boost::system::error_code ec;
  while (!parser.is_header_done()) {
    if (buffer.size() > 0) {
      const auto used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more)
        ec = {};
      else if (ec)
        co_return ec;
      else if (used > 0)
        continue;
    }
    const auto room = beast::read_size(buffer, 65536);
    if (room == 0) co_return http::error::buffer_overflow;
    asio::mutable_buffer space;
    try {
      space = buffer.prepare(room);
    } catch (const std::length_error&) {
      co_return http::error::buffer_overflow;
    }
    auto got = socket.read_some(space, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      // A read rather than a wait: the reactor keeps it without telling
      // epoll again, and it often skips a second try at the empty socket.
      std::tie(ec, got) = co_await socket.async_read_some(space, asio::as_tuple(asio::use_awaitable));
    }
    if (ec == asio::error::eof) {
      // Nothing of a message is the clean end of the stream; part of one is
      // what the parser makes of the end.
      if (!parser.got_some()) co_return http::error::end_of_stream;
      ec = {};
      parser.put_eof(ec);
      co_return ec;
    }
    if (ec) co_return ec;
    buffer.commit(got);
  }
  co_return ec;
}

template Task<boost::system::error_code> read_header_now(asio::ip::tcp::socket&, beast::flat_buffer&,
                                                         http::basic_parser<true>&);
template Task<boost::system::error_code> read_header_now(asio::ip::tcp::socket&, beast::flat_buffer&,
                                                         http::basic_parser<false>&);

}  // namespace nethttp::detail
