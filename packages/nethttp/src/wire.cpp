#include "detail/wire.hpp"

#include <boost/beast/http/status.hpp>
#include <charconv>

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

}  // namespace nethttp::detail
