// WebKitGTK keeps no Secure cookie for an http origin, and the local origin is
// http (reached only through this process's loopback server). So in the
// WebKit window the Secure attribute is taken off the cookies handed to the
// engine; everything else about them stays as the handler wrote it.
#include <boost/beast/core/string.hpp>
#include <vector>

#include "internal.hpp"

namespace windowshell::detail {

namespace {

using nethttp::Request;
using nethttp::ResponseWriter;
using nethttp::Task;
namespace asio = nethttp::asio;
namespace http = nethttp::http;

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool has_secure(std::string_view value) { return strip_secure_attribute(value).size() != value.size(); }

void strip_fields(http::fields& fields) {
  auto range = fields.equal_range(http::field::set_cookie);
  bool any = false;
  for (auto it = range.first; it != range.second; ++it) any = any || has_secure(it->value());
  if (!any) return;
  std::vector<std::string> values;
  for (auto it = range.first; it != range.second; ++it) values.push_back(strip_secure_attribute(it->value()));
  fields.erase(http::field::set_cookie);
  for (const auto& v : values) fields.insert(http::field::set_cookie, v);
}

class CookieWriter final : public ResponseWriter {
 public:
  explicit CookieWriter(ResponseWriter& inner) : inner_(inner) {}
  using ResponseWriter::write;

  http::fields& headers() override { return inner_.headers(); }
  void write_header(unsigned status) override { inner_.write_header(status); }
  Task<errs::Error> write_interim(unsigned status, const http::fields& fields) override {
    http::fields copy = fields;
    strip_fields(copy);
    co_return co_await inner_.write_interim(status, copy);
  }
  Task<errs::Error> write(asio::const_buffer data) override {
    settle();
    return inner_.write(data);
  }
  Task<errs::Error> flush() override {
    settle();
    return inner_.flush();
  }
  bool header_sent() const override { return inner_.header_sent(); }
  unsigned status() const override { return inner_.status(); }

  // Rewrites the staged headers while they can still change.
  void settle() {
    if (!inner_.header_sent()) strip_fields(inner_.headers());
  }

 private:
  ResponseWriter& inner_;
};

Task<void> filter(std::shared_ptr<const nethttp::Handler> next, Request& r, ResponseWriter& w) {
  CookieWriter writer(w);
  co_await (*next)(r, writer);
  // A handler that wrote nothing leaves the header to the server.
  writer.settle();
}

}  // namespace

std::string strip_secure_attribute(std::string_view set_cookie) {
  // The first segment is name=value and is never an attribute.
  auto semi = set_cookie.find(';');
  if (semi == std::string_view::npos) return std::string(set_cookie);
  std::string out(set_cookie.substr(0, semi));
  auto rest = set_cookie.substr(semi + 1);
  for (;;) {
    auto next = rest.find(';');
    const auto segment = rest.substr(0, next);
    const auto name = trim(segment.substr(0, segment.find('=')));
    if (!boost::beast::iequals(name, "secure")) {
      out += ';';
      out += segment;
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return out;
}

nethttp::Middleware insecure_cookies() {
  return [](nethttp::Handler next) -> nethttp::Handler {
    auto shared = std::make_shared<const nethttp::Handler>(std::move(next));
    return [shared](Request& r, ResponseWriter& w) { return filter(shared, r, w); };
  };
}

}  // namespace windowshell::detail
