/*
 * Helpers for request handling: parsing a Content-Type style media type into a lowercased type and
 * a parameter map, probing whether a request without declared framing actually carries a body, and
 * unwrapping a strand executor to the executor beneath it. probeBody may replace r.body with a
 * wrapper that replays the bytes it consumed. Callers must therefore read the body through r.body
 * only after probeBody returns.
 */
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <cstring>

#include "internal.hpp"

namespace desktopproxy {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimLeft(s);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view consumeToken(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && isTokenChar(s[i])) ++i;
  auto token = s.substr(0, i);
  s.remove_prefix(i);
  return token;
}

// Only ASCII A-Z are folded; all other bytes, including non-ASCII ones, are copied unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A token or a quoted string; nullopt when neither is there.
std::optional<std::string> consumeValue(std::string_view& s) {
  if (s.empty() || s.front() != '"') {
    auto t = consumeToken(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // In the quoted form, a backslash is dropped and the byte after it is kept, so quoted a\"b
  // yields a"b. An unterminated string returns nullopt and leaves s unmoved.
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
  // Drains the prefix before reading rest_, never combining both in one call. A 4096-byte prefix
  // read with a 1000-byte buffer takes five calls (1000 four times, then 96) before rest_ is
  // asked.
  nethttp::Task<errs::Result<std::size_t>> read_some(boost::asio::mutable_buffer out) override {
    if (offset_ < prefix_.size()) {
      const auto n = std::min(out.size(), prefix_.size() - offset_);
      std::memcpy(out.data(), prefix_.data() + offset_, n);
      offset_ += n;
      co_return n;
    }
    co_return co_await rest_->read_some(out);
  }
  errs::Error close() override { return rest_->close(); }

 private:
  std::string prefix_;
  std::size_t offset_ = 0;
  std::shared_ptr<nethttp::BodyReader> rest_;
};

class FailedBody final : public nethttp::BodyReader {
 public:
  FailedBody(errs::Error e, std::shared_ptr<nethttp::BodyReader> rest) : e_(std::move(e)), rest_(std::move(rest)) {}
  // Every read returns the stored error; rest_ is kept only so that close can reach it.
  nethttp::Task<errs::Result<std::size_t>> read_some(boost::asio::mutable_buffer) override { co_return e_; }
  errs::Error close() override { return rest_->close(); }

 private:
  errs::Error e_;
  std::shared_ptr<nethttp::BodyReader> rest_;
};

}  // namespace

// Splits at the first semicolon. The part before it, trimmed and lowercased, is the type, which
// may be a single token or token/token. The part from the semicolon on is read as ;name=value
// pairs, with names lowercased and values kept as written.
errs::Result<MediaType> parseMediaType(std::string_view v) {
  const auto semi = v.find(';');
  std::string_view base = semi == std::string_view::npos ? v : v.substr(0, semi);
  MediaType mt;
  mt.type = lower(trim(base));
  {
    std::string_view s = mt.type;
    if (consumeToken(s).empty()) return errs::Error("mime: no media type");
    if (!s.empty()) {
      if (s.front() != '/') return errs::Error("mime: expected slash after first token");
      s.remove_prefix(1);
      if (consumeToken(s).empty()) return errs::Error("mime: expected token after slash");
      if (!s.empty()) return errs::Error("mime: unexpected content after media subtype");
    }
  }
  std::string_view rest = v.substr(base.size());
  while (!rest.empty()) {
    rest = trimLeft(rest);
    if (rest.empty()) break;
    std::string_view p = rest;
    bool ok = false;
    if (p.front() == ';') {
      p.remove_prefix(1);
      p = trimLeft(p);
      auto name = consumeToken(p);
      p = trimLeft(p);
      if (!name.empty() && !p.empty() && p.front() == '=') {
        p.remove_prefix(1);
        p = trimLeft(p);
        if (auto value = consumeValue(p)) {
          const auto key = lower(name);
          // The same name twice is fine if both values match; different values fail the whole
          // parse.
          if (auto it = mt.params.find(key); it != mt.params.end() && it->second != *value)
            return errs::Error("mime: duplicate parameter name");
          mt.params[key] = *value;
          rest = p;
          ok = true;
        }
      }
    }
    if (!ok) {
      // A lone trailing semicolon, as in text/plain;, ends the parse without error.
      if (trim(rest) == ";") break;  // a trailing semicolon is tolerated
      return errs::Error("mime: invalid media parameter");
    }
  }
  return mt;
}

nethttp::Task<bool> probeBody(nethttp::Request& r) {
  // Any positive Content-Length, or chunked with no length, counts as a body without reading
  // anything.
  if (r.content_length && *r.content_length > 0) co_return true;
  if (!r.content_length && r.chunked) co_return true;
  // With no length, no chunking and a reader present, one read of up to 4096 bytes decides.
  if (!r.body) co_return false;
  std::string first(4096, '\0');
  auto got = co_await r.body->read_some(boost::asio::buffer(first));
  if (!got) {
    // A failed read still returns true; the error is passed on to the next reader of r.body.
    r.body = std::make_shared<FailedBody>(got.error(), r.body);
  } else if (*got == 0) {
    co_return false;
  } else {
    first.resize(*got);
    r.body = std::make_shared<PrefixedBody>(std::move(first), r.body);
  }
  // A body found this way has unknown size, so the request is switched to chunked framing.
  r.content_length.reset();
  r.chunked = true;
  co_return true;
}

// Only one strand layer is removed, and only for these two strand types; any other executor is
// returned as given.
boost::asio::any_io_executor ioExecutor(const boost::asio::any_io_executor& ex) {
  if (auto* s = ex.target<boost::asio::strand<boost::asio::io_context::executor_type>>()) return s->get_inner_executor();
  if (auto* s = ex.target<boost::asio::strand<boost::asio::any_io_executor>>()) return s->get_inner_executor();
  return ex;
}

}  // namespace desktopproxy
