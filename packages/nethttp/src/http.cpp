/*
 * Request and response helpers. A string body yields its bytes in slices until it returns zero,
 * read_body drains any body into a string under a size limit, and reply sends a whole answer with
 * an exact Content-Length. parse_target splits a target into form, authority, raw and decoded path
 * and query, while clean_path resolves dot segments so a path cannot climb above the root.
 */
#include "nethttp/http.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace nethttp {

// At the end this returns 0, which read_body takes as the end of the body.
Task<errs::Result<std::size_t>> StringBody::read_some(asio::mutable_buffer buffer) {
  if (closed_) co_return errs::Error("nethttp: read on closed body");
  const auto n = std::min(buffer.size(), data_.size() - offset_);
  std::memcpy(buffer.data(), data_.data() + offset_, n);
  offset_ += n;
  co_return n;
}

Task<errs::Result<std::string>> Request::read_body(std::size_t limit, std::string too_large_text) {
  std::string out;
  // A declared length over the limit fails before any read; the loop check covers bodies with no
  // declared length.
  if (content_length && *content_length > limit) co_return errs::Error(std::move(too_large_text));
  char buf[16 * 1024];
  for (;;) {
    auto n = co_await body->read_some(asio::buffer(buf));
    if (!n) co_return n.error();
    if (*n == 0) break;
    // Checked before appending, so a body of exactly `limit` bytes is accepted.
    if (out.size() + *n > limit) co_return errs::Error(std::move(too_large_text));
    out.append(buf, *n);
  }
  co_return out;
}

Task<errs::Error> reply(ResponseWriter& w, unsigned status, std::string_view content_type, std::string_view body) {
  if (!content_type.empty()) w.headers().set(http::field::content_type, content_type);
  w.headers().set(http::field::content_length, std::to_string(body.size()));
  w.write_header(status);
  if (body.empty()) co_return co_await w.flush();
  co_return co_await w.write(body);
}

std::string clean_path(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // Running to i == size sees the segment after the last slash. Empty and "." segments vanish and
  // ".." pops one, never above root: "/a/./b/../c/" gives "/a/c", with the trailing slash dropped.
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    auto seg = path.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  // Most paths have no escape at all: copied whole.
  const auto first = text.find('%');
  if (first == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first));
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two hex digits after it: a trailing "%4" or "%zz" rejects the whole text.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

errs::Error parse_target(Request& r, std::string_view target) {
  // Origin-form requests take their authority from the Host header.
  return parse_target(r, target, r.headers[http::field::host]);
}

errs::Error parse_target(Request& r, std::string_view target, std::string_view host) {
  r.target = std::string(target);
  r.raw_query.clear();
  r.has_query = false;
  std::string_view rest = target;
  // CONNECT's target is an authority such as "host:443", kept whole with no path.
  if (r.method == http::verb::connect) {
    r.form = TargetForm::authority;
    r.authority = std::string(target);
    r.raw_path.clear();
    r.path.clear();
    return {};
  }
  if (target == "*") {
    r.form = TargetForm::asterisk;
    r.raw_path = r.path = "*";
    return {};
  }
  if (target.empty()) return errs::Error("nethttp: empty request target");
  if (target.front() == '/') {
    r.form = TargetForm::origin;
    r.authority = std::string(host);
  } else {
    // absolute-form: scheme "://" authority [path]
    auto colon = target.find("://");
    if (colon == std::string_view::npos || colon == 0) return errs::Error("nethttp: malformed request target");
    // The scheme must be non-empty and hold only letters, digits, '+', '-' and '.'.
    for (char c : target.substr(0, colon))
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
        return errs::Error("nethttp: malformed request target");
    r.form = TargetForm::absolute;
    rest = target.substr(colon + 3);
    auto end = rest.find_first_of("/?#");
    r.authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    if (rest.front() != '/') {
      // "http://host?x" has an empty path
      std::string fixed = "/" + std::string(rest);
      r.target = std::string(target);
      auto q = fixed.find('?');
      r.raw_path = fixed.substr(0, q);
      if (q != std::string::npos) {
        r.has_query = true;
        r.raw_query = fixed.substr(q + 1);
      }
      auto decoded = percent_decode(r.raw_path);
      if (!decoded) return errs::Error("nethttp: malformed path escape");
      r.path = std::move(*decoded);
      return {};
    }
  }
  // The fragment is cut before splitting at the first '?'; raw_path keeps escapes, path holds them
  // decoded.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto q = rest.find('?');
  r.raw_path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    r.has_query = true;
    r.raw_query = std::string(rest.substr(q + 1));
  }
  auto decoded = percent_decode(r.raw_path);
  if (!decoded) return errs::Error("nethttp: malformed path escape");
  r.path = std::move(*decoded);
  return {};
}

}  // namespace nethttp
