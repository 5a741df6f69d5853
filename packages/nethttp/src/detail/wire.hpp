// Message heads as bytes, and writes that go straight to the socket.
// A small answer normally fits the socket's send buffer: sending it at once
// costs one system call, where an asynchronous write would also pass through
// the reactor and the scheduler and suspend the coroutine.
#pragma once

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <string>

#include "nethttp/http.hpp"

namespace nethttp::detail {

// "HTTP/1.1 200 OK\r\n", the fields and the blank line, as Beast writes them.
void render_head(const http::response_header<>& head, std::string& out);
// "GET /target HTTP/1.1\r\n", the fields and the blank line. The target is
// given apart: kept in the header, it would cost an allocation per request.
void render_head(const http::request_header<>& head, std::string_view target, std::string& out);

// A chunk's size line ("1f4\r\n") in `space`; the chunk's data and "\r\n" follow it.
asio::const_buffer chunk_size_line(std::size_t size, std::array<char, 24>& space);
inline constexpr std::string_view kCrlf = "\r\n";
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

// Sends what the socket takes without waiting (the socket is in
// non-blocking mode) and returns how much that was; a full send buffer is
// not an error. When less than everything went out, send_rest finishes.
template <class Buffers>
std::size_t send_now(asio::ip::tcp::socket& socket, const Buffers& buffers, boost::system::error_code& ec) {
  const std::size_t sent = socket.send(buffers, 0, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    ec = {};
    return 0;
  }
  return ec ? 0 : sent;
}

// send_now, and whether that ended the write (all sent, or failed).
template <class Buffers>
bool send_whole_now(asio::ip::tcp::socket& socket, const Buffers& buffers, std::size_t& sent,
                    boost::system::error_code& ec) {
  sent = send_now(socket, buffers, ec);
  return ec || sent == asio::buffer_size(buffers);
}

template <class Buffers>
Task<boost::system::error_code> send_rest(asio::ip::tcp::socket& socket, const Buffers& buffers, std::size_t sent) {
  beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(sent);
  auto [ec, n] = co_await asio::async_write(socket, rest, asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

// Reads until the parser holds a whole header, with the results
// http::async_read_header gives, but reads the socket at once and starts an
// asynchronous read only when it has nothing: a header that is already
// there costs one system call and no asynchronous operation. Not a
// coroutine, so a header read adds no frame to its caller's:
//
//   HeaderReader reader(socket, buffer, parser);
//   for (bool done = reader.run(); !done;) {
//     auto [ec, n] = co_await socket.async_read_some(reader.room(), kTuple);
//     done = reader.received(ec, n);
//   }
//   reader.error();  // empty once the header is whole
template <bool isRequest>
class HeaderReader {
 public:
  HeaderReader(asio::ip::tcp::socket& socket, beast::flat_buffer& buffer, http::basic_parser<isRequest>& parser)
      : socket_(socket), buffer_(buffer), parser_(parser) {}

  // Parses what there is and reads without waiting. True once finished;
  // false when the socket had nothing: read into room(), then received().
  bool run();
  // The result of that read, which run() goes on from; true once finished.
  bool received(boost::system::error_code ec, std::size_t n);
  asio::mutable_buffer room() const { return room_; }
  boost::system::error_code error() const { return ec_; }

 private:
  // A read's result: true when it finished the header read (an error or the end).
  bool take(boost::system::error_code ec, std::size_t n);
  bool finish(boost::system::error_code ec) {
    ec_ = ec;
    return true;
  }

  asio::ip::tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  http::basic_parser<isRequest>& parser_;
  asio::mutable_buffer room_;
  boost::system::error_code ec_;
};

// Lets the thread's other ready work run before a read of an answer that
// was only just asked for: a read tried at once would find nothing and cost
// a system call for that, while after the others it mostly finds the answer.
// Not a coroutine of its own: the post is awaited directly, one frame fewer.
inline Task<void> let_others_run() { return asio::post(asio::use_awaitable); }

}  // namespace nethttp::detail
