#include "nethttp/reverse_proxy.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/container/small_vector.hpp>
#include <map>
#include <vector>

namespace nethttp {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void remove_hop_by_hop(http::fields& headers) {
  // One walk over the fields: every request and response passes here, and a
  // lookup by name is a tree search of its own.
  boost::container::small_vector<std::string, 2> named;  // listed in Connection: hop-by-hop too
  for (auto it = headers.begin(); it != headers.end();) {
    switch (it->name()) {
      case http::field::connection:
        for (std::string_view v = it->value(); !v.empty();) {
          auto comma = v.find(',');
          auto token = trim(v.substr(0, comma));
          if (!token.empty()) named.emplace_back(token);
          if (comma == std::string_view::npos) break;
          v.remove_prefix(comma + 1);
        }
        [[fallthrough]];
      case http::field::keep_alive:
      case http::field::te:
      case http::field::trailer:
      case http::field::transfer_encoding:
      case http::field::upgrade:
        it = headers.erase(it);
        continue;
      default:
        break;
    }
    auto name = it->name_string();
    if (name.size() >= 6 && (name[0] == 'p' || name[0] == 'P') && beast::iequals(name.substr(0, 6), "proxy-"))
      it = headers.erase(it);
    else
      ++it;
  }
  for (const auto& n : named) headers.erase(n);
}

std::string query_escape(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
        c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::optional<std::string> query_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return std::nullopt;
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string clean_query(std::string_view raw) {
  bool rebuild = false;
  for (std::size_t i = 0; i < raw.size() && !rebuild;) {
    if (raw[i] == ';') {
      rebuild = true;
    } else if (raw[i] == '%') {
      if (i + 2 >= raw.size() || !is_hex(raw[i + 1]) || !is_hex(raw[i + 2])) rebuild = true;
      i += 3;
    } else {
      ++i;
    }
  }
  if (!rebuild) return std::string(raw);

  std::map<std::string, std::vector<std::string>> pairs;  // sorted by name, values in order
  std::string_view rest = raw;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (piece.find(';') != std::string_view::npos || piece.empty()) continue;
    auto eq = piece.find('=');
    auto key = query_unescape(piece.substr(0, eq));
    if (!key) continue;
    auto value = query_unescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!value) continue;
    pairs[*key].push_back(std::move(*value));
  }
  std::string out;
  for (const auto& [k, values] : pairs) {
    const auto key = query_escape(k);
    for (const auto& v : values) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += query_escape(v);
    }
  }
  return out;
}

namespace {

Task<void> default_error(Request&, ResponseWriter& w, const errs::Error&) {
  w.headers().clear();
  co_await reply(w, 502, {}, {});
}

}  // namespace

Task<void> ReverseProxy::serve(Request& in, ResponseWriter& w) const {
  ProxyRequest pr{in, {}};
  auto& out = pr.out;
  out.method = in.method;
  out.method_text = in.method_text;
  out.target = in.raw_path.empty() ? "/" : in.raw_path;
  if (in.has_query) {
    out.target += '?';
    out.target += clean_query(in.raw_query);
  }
  // Taken, not copied: every request passes here, and nothing reads the
  // inbound fields once the outgoing request is made.
  out.headers = std::move(in.headers);
  in.headers = {};
  remove_hop_by_hop(out.headers);
  // A zero length means no body at all; an unknown one streams.
  if (in.content_length && *in.content_length > 0) {
    out.body = in.body;
    out.content_length = in.content_length;
  } else if (!in.content_length && in.chunked) {
    out.body = in.body;
  }
  out.context = in.context;

  auto fail = [this](Request& r, ResponseWriter& rw, const errs::Error& e) -> Task<void> {
    if (rw.header_sent()) throw AbortResponse(e);
    if (error_handler)
      co_await error_handler(r, rw, e);
    else
      co_await default_error(r, rw, e);
  };

  if (rewrite) {
    if (auto e = rewrite(pr); e) {
      co_await fail(in, w, e);
      co_return;
    }
  }
  if (!transport) {
    const errs::Error e("nethttp: reverse proxy without transport");
    co_await fail(in, w, e);
    co_return;
  }

  InterimHook interim = [this, &w](unsigned status, const http::fields& fields) -> Task<errs::Error> {
    http::fields copy = fields;
    remove_hop_by_hop(copy);
    if (modify_interim) modify_interim(status, copy);
    co_return co_await w.write_interim(status, copy);
  };
  // The call is made apart from the co_await: GCC 12 mishandles by-value
  // arguments of an awaited coroutine call.
  auto call = transport->round_trip(out, std::move(interim));
  auto result = co_await std::move(call);
  if (!result) {
    co_await fail(in, w, result.error());
    co_return;
  }
  IncomingResponse& res = *result;
  if (res.status == 101) {
    res.body->close();
    const errs::Error e("nethttp: protocol switch not supported");
    co_await fail(in, w, e);
    co_return;
  }
  remove_hop_by_hop(res.headers);
  if (modify_response) {
    if (auto e = modify_response(res); e) {
      res.body->close();
      co_await fail(in, w, e);
      co_return;
    }
  }
  if (w.headers().begin() == w.headers().end())
    w.headers() = std::move(res.headers);  // nothing of its own yet: taken, not copied
  else
    for (const auto& f : res.headers) w.headers().insert(f.name_string(), f.value());
  w.write_header(res.status);
  // The header goes out at once, unless the body is already here: then it
  // leaves together with the body's first piece.
  if (!res.body->buffered()) {
    if (auto e = co_await w.flush(); e) {
      res.body->close();
      co_return;
    }
  }

  // A body that came whole with its header goes out as it is, in the same
  // write as the header; an empty one is left to the writer's own framing.
  // No flush: the answer ends here, and its end pushes out what is left.
  if (auto* whole = dynamic_cast<StringBody*>(res.body.get())) {
    const auto data = whole->unread();
    if (!data.empty()) co_await w.write(asio::const_buffer(data.data(), data.size()));
    res.body->close();
    co_return;
  }

  std::size_t size = buffer_size ? buffer_size : 32 * 1024;
  // A small body of known length needs no more room than itself (+1 to see its end).
  if (res.content_length && *res.content_length < size) size = static_cast<std::size_t>(*res.content_length) + 1;
  std::unique_ptr<char[]> buffer(new char[size]);
  for (;;) {
    auto got = co_await res.body->read_some(asio::buffer(buffer.get(), size));
    if (!got) {
      res.body->close();
      throw AbortResponse(got.error());
    }
    if (*got == 0) break;
    if (auto e = co_await w.write(asio::const_buffer(buffer.get(), *got)); e) {
      res.body->close();
      co_return;
    }
    if (auto e = co_await w.flush(); e) {
      res.body->close();
      co_return;
    }
  }
  res.body->close();
}

}  // namespace nethttp
