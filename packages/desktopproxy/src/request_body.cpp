// What the proxy reads from a request body before forwarding it: the
// declared media type and whether a body is there at all.
#include <cstring>

#include "internal.hpp"
#include "nethttp/url.hpp"

namespace desktopproxy {

namespace {

// Counts only these six ASCII whitespace bytes as space; no byte of 0x80 or above is ever skipped.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

// A token byte is printable ASCII other than the listed separators. A control byte, a space, DEL
// or any byte of 0x80 and up ends a token. Because '/' is a separator, parse_media_type can split
// the type from the subtype.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Takes the longest run of token bytes off the front of s and moves s past it. If the first byte
// is not a token byte, the token is empty and s is unchanged, which callers treat as failure.
std::string_view consume_token(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && is_token_char(s[i])) ++i;
  auto token = s.substr(0, i);
  s.remove_prefix(i);
  return token;
}

// A token or a quoted string; nullopt when neither is there.
std::optional<std::string> consume_value(std::string_view& s) {
  if (s.empty() || s.front() != '"') {
    auto t = consume_token(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // In the quoted form, a backslash is dropped and the byte after it is kept as written, so quoted
  // a\"b yields a"b. s moves past the closing quote only on success; an unterminated string leaves
  // s where it was.
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // unterminated
}

// A body whose first bytes were already read.
class PrefixedBody final : public nethttp::BodyReader {
 public:
  PrefixedBody(std::string prefix, std::shared_ptr<nethttp::BodyReader> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
  // Serves the saved prefix before reading rest_, and one call never mixes the two. With a
  // 100-byte prefix and a 64-byte buffer, reads return 64, then 36, then whatever rest_ yields.
  nethttp::Task<errs::Result<std::size_t>> read_some(boost::asio::mutable_buffer out) override {
    if (offset_ < prefix_.size()) {
      const auto n = std::min(out.size(), prefix_.size() - offset_);
      std::memcpy(out.data(), prefix_.data() + offset_, n);
      offset_ += n;
      co_return n;
    }
    co_return co_await rest_->read_some(out);
  }
  // The prefix holds nothing to release, so closing goes straight to the wrapped reader.
  errs::Error close() override { return rest_->close(); }

 private:
  std::string prefix_;
  std::size_t offset_ = 0;
  std::shared_ptr<nethttp::BodyReader> rest_;
};

// Takes the place of a body whose first read failed. Every read returns that same error without
// touching rest_, but close still reaches the wrapped reader.
class FailedBody final : public nethttp::BodyReader {
 public:
  FailedBody(errs::Error e, std::shared_ptr<nethttp::BodyReader> rest) : e_(std::move(e)), rest_(std::move(rest)) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(boost::asio::mutable_buffer) override { co_return e_; }
  errs::Error close() override { return rest_->close(); }

 private:
  errs::Error e_;
  std::shared_ptr<nethttp::BodyReader> rest_;
};

}  // namespace

// The type comes from the text before the first semicolon, lowercased and trimmed; a lone token
// with no slash is also accepted. For Text/HTML; Charset="utf-8" the result is type text/html with
// params {charset: utf-8}. Parameter names are lowercased, and values keep their case.
errs::Result<MediaType> parse_media_type(std::string_view v) {
  const auto semi = v.find(';');
  std::string_view base = semi == std::string_view::npos ? v : v.substr(0, semi);
  MediaType mt;
  mt.type = nethttp::ascii_lower(nethttp::trim_space(base));
  {
    std::string_view s = mt.type;
    if (consume_token(s).empty()) return errs::Error("mime: no media type");
    if (!s.empty()) {
      if (s.front() != '/') return errs::Error("mime: expected slash after first token");
      s.remove_prefix(1);
      if (consume_token(s).empty()) return errs::Error("mime: expected token after slash");
      if (!s.empty()) return errs::Error("mime: unexpected content after media subtype");
    }
  }
  // rest starts at the first semicolon, or is empty. Each pass consumes one ;name=value pair, and
  // rest moves only after the whole pair has parsed.
  std::string_view rest = v.substr(base.size());
  while (!rest.empty()) {
    rest = trim_left(rest);
    if (rest.empty()) break;
    std::string_view p = rest;
    bool ok = false;
    if (p.front() == ';') {
      p.remove_prefix(1);
      p = trim_left(p);
      auto name = consume_token(p);
      p = trim_left(p);
      if (!name.empty() && !p.empty() && p.front() == '=') {
        p.remove_prefix(1);
        p = trim_left(p);
        if (auto value = consume_value(p)) {
          const auto key = nethttp::ascii_lower(name);
          // Repeating a parameter with the same value is allowed; only a conflicting value fails.
          if (auto it = mt.params.find(key); it != mt.params.end() && it->second != *value)
            return errs::Error("mime: duplicate parameter name");
          mt.params[key] = *value;
          rest = p;
          ok = true;
        }
      }
    }
    if (!ok) {
      // For text/html;charset=utf-8; rest is ";" at this point, so the loop ends instead of
      // failing.
      if (nethttp::trim_space(rest) == ";") break;  // a trailing semicolon is tolerated
      return errs::Error("mime: invalid media parameter");
    }
  }
  return mt;
}

namespace {
// The request's framing says a body follows: a length above zero, or chunks.
bool framed_body(const nethttp::Request& r) {
  // A Content-Length of zero means no body even if chunked is set. Chunked counts only when no
  // length was given.
  return (r.content_length && *r.content_length > 0) || (!r.content_length && r.chunked);
}
}  // namespace

// True when the framing promises nothing but a reader exists that has not reported exhaustion, so
// only a read can tell whether bytes are there.
bool body_needs_probe(const nethttp::Request& r) { return !framed_body(r) && r.body && !r.body->exhausted(); }

nethttp::Task<bool> probe_body(nethttp::Request& r) {
  if (framed_body(r)) co_return true;
  if (!body_needs_probe(r)) co_return false;
  // Small: nearly every request probed here has no body at all, and the
  // rest of one that has streams on after this prefix.
  std::string first(256, '\0');
  // One read decides. Zero bytes returns false and leaves r.body as it was.
  auto got = co_await r.body->read_some(boost::asio::buffer(first));
  if (!got) {
    // The read error is not reported here. The request still counts as having a body, and the
    // wrapper hands the same error to whoever reads it next.
    r.body = std::make_shared<FailedBody>(got.error(), r.body);
  } else if (*got == 0) {
    co_return false;
  } else {
    first.resize(*got);
    r.body = std::make_shared<PrefixedBody>(std::move(first), r.body);
  }
  // Once a byte is known to follow, the request is marked chunked with no length, because its
  // total size is still unknown.
  r.content_length.reset();
  r.chunked = true;
  co_return true;
}

}  // namespace desktopproxy
