// Login and refresh bodies: the host names the client itself.

#include <boost/beast/core/string.hpp>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>

#include "internal.hpp"

namespace desktopproxy {

namespace {

using nlohmann::json;

// Reads one JSON object and keeps each member's value as compact source
// text: numbers stay digit for digit, strings keep their escapes.
class ObjectScanner {
 public:
  explicit ObjectScanner(std::string_view s) : s_(s) {}

  // Members by decoded name (the last occurrence wins), sorted by name.
  std::optional<std::map<std::string, std::string>> scan() {
    // Only a top-level object is accepted, and nothing but whitespace may follow its closing
    // brace. Any syntax error anywhere yields nullopt, never a partial map.
    std::map<std::string, std::string> members;
    ws();
    if (!eat('{')) return std::nullopt;
    ws();
    if (!eat('}')) {
      for (;;) {
        ws();
        std::string name;
        if (!string(nullptr, &name)) return std::nullopt;
        ws();
        if (!eat(':')) return std::nullopt;
        ws();
        std::string value;
        // The value is kept as source text with the whitespace between tokens removed. Depth 1
        // counts this top-level member.
        if (!this->value(value, 1)) return std::nullopt;
        members[std::move(name)] = std::move(value);
        ws();
        if (eat(',')) continue;
        if (eat('}')) break;
        return std::nullopt;
      }
    }
    ws();
    if (i_ != s_.size()) return std::nullopt;
    return members;
  }

 private:
  // Limits how deeply values may nest. A deeper value makes value() fail instead of recursing
  // further.
  static constexpr int kMaxDepth = 10000;

  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // JSON whitespace is only these four bytes; \v and \f are not skipped here.
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Encodes a code point as UTF-8, so 0xE9 becomes the two bytes 0xC3 0xA9. Inputs stay at or
  // below 0x10FFFF: u4 reads only four hex digits, and the largest surrogate pair decodes to
  // 0x10FFFF.
  static void utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Reads exactly four hex digits at i_, so 00e9 gives 0xE9. On failure i_ has not moved, and the
  // caller rejects the whole string.
  bool u4(std::uint32_t& cp) {
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s_[i_ + k]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<std::uint32_t>(h);
    }
    i_ += 4;
    return true;
  }
  // A string: appended as written to `raw`, decoded into `decoded`.
  bool string(std::string* raw, std::string* decoded) {
    const auto start = i_;
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        break;
      }
      // JSON requires bytes below 0x20 to be escaped, so a raw one inside the quotes rejects the
      // string.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (decoded) *decoded += static_cast<char>(c);
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/':
          if (decoded) *decoded += e;
          break;
        case 'b': if (decoded) *decoded += '\b'; break;
        case 'f': if (decoded) *decoded += '\f'; break;
        case 'n': if (decoded) *decoded += '\n'; break;
        case 'r': if (decoded) *decoded += '\r'; break;
        case 't': if (decoded) *decoded += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!u4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            const auto save = i_;
            i_ += 2;
            std::uint32_t lo;
            if (!u4(lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              i_ = save;  // a lone high surrogate; the next escape stands alone
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          if (decoded) utf8(*decoded, cp);
          break;
        }
        default:
          return false;
      }
    }
    // raw receives the exact source span from the opening quote to the closing quote, with escapes
    // untouched.
    if (raw) raw->append(s_.substr(start, i_ - start));
    return true;
  }
  bool digits_run() {
    const auto start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  // Follows JSON number grammar: an optional minus, then 0 or a digit run starting 1-9, then an
  // optional fraction and exponent. A leading zero ends the integer part, so 01 scans as 0 and the
  // caller then fails on the stray 1.
  bool number(std::string& out) {
    const auto start = i_;
    eat('-');
    if (eat('0')) {
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      digits_run();
    } else {
      return false;
    }
    if (eat('.') && !digits_run()) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!eat('+')) eat('-');
      if (!digits_run()) return false;
    }
    out.append(s_.substr(start, i_ - start));
    return true;
  }
  bool literal(std::string_view word, std::string& out) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    out.append(word);
    return true;
  }
  // Copies the value into out without the whitespace between tokens. Member names inside objects
  // go through string() in raw mode, so their escapes stay as written.
  bool value(std::string& out, int depth) {
    if (depth > kMaxDepth || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '"': return string(&out, nullptr);
      case 't': return literal("true", out);
      case 'f': return literal("false", out);
      case 'n': return literal("null", out);
      case '{': {
        ++i_;
        out += '{';
        ws();
        if (eat('}')) {
          out += '}';
          return true;
        }
        for (;;) {
          ws();
          if (!string(&out, nullptr)) return false;
          ws();
          if (!eat(':')) return false;
          out += ':';
          ws();
          if (!value(out, depth + 1)) return false;
          ws();
          if (eat(',')) {
            out += ',';
            continue;
          }
          if (eat('}')) {
            out += '}';
            return true;
          }
          return false;
        }
      }
      case '[': {
        ++i_;
        out += '[';
        ws();
        if (eat(']')) {
          out += ']';
          return true;
        }
        for (;;) {
          ws();
          if (!value(out, depth + 1)) return false;
          ws();
          if (eat(',')) {
            out += ',';
            continue;
          }
          if (eat(']')) {
            out += ']';
            return true;
          }
          return false;
        }
      }
      default:
        // Anything that does not start a string, literal, object or array must parse as a number,
        // or the value fails.
        return number(out);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Produces a JSON string literal for text. Invalid UTF-8 bytes are replaced rather than raising an
// exception.
std::string quote(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool is_auth_endpoint(std::string_view path) {
  return path == kLoginPath || path == kRefreshPath || path == kServiceLoginPath;
}

errs::Result<std::string> rewrite_session_json(std::string_view body, std::string_view realm, std::string_view version,
                                             bool refresh) {
  // Members come back sorted by name, so the output keys are sorted too. A login body
  // {"b":1,"a":2} with realm R and version V becomes
  // {"a":2,"b":1,"clientPlatform":"DESKTOP","clientType":"R","clientVersion":"V"}.
  auto scanned = ObjectScanner(body).scan();
  if (!scanned) return errs::Error("invalid JSON object");
  auto& m = *scanned;
  // Whatever the client sent for these fields is replaced. On refresh, platform and version are
  // removed instead of set.
  m["clientType"] = quote(realm);
  if (refresh) {
    m.erase("clientPlatform");
    m.erase("clientVersion");
  } else {
    // This is already a JSON literal, because map values are stored as source text.
    m["clientPlatform"] = "\"DESKTOP\"";
    m["clientVersion"] = quote(version);
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ',';
    first = false;
    // Names were stored decoded, so they are quoted again here. Values go out as their kept source
    // text.
    out += quote(k);
    out += ':';
    out += v;
  }
  out += '}';
  return out;
}

nethttp::Task<errs::Error> rewrite_session_body(nethttp::Request& r, std::string_view realm, std::string_view version) {
  const auto ce = r.headers.find(nethttp::http::field::content_encoding);
  // Only an absent, empty or identity Content-Encoding is accepted, because the body is parsed as
  // plain bytes.
  if (ce != r.headers.end() && !ce->value().empty() && ce->value() != "identity")
    co_return errs::Error("unsupported encoding");
  // A missing Content-Type passes. One that is present must parse and name application/json; its
  // parameters are ignored.
  if (auto ct = r.headers.find(nethttp::http::field::content_type); ct != r.headers.end()) {
    auto mt = parse_media_type(ct->value());
    if (!mt || mt->type != "application/json") co_return errs::Error("unsupported content type");
  }
  // probe_body may have replaced r.body with a wrapper, so r.body is read only after it returns.
  if (!co_await probe_body(r)) co_return errs::Error("missing JSON");

  auto body = r.body;
  std::string data;
  char buf[16 * 1024];
  errs::Error failed;
  for (;;) {
    auto got = co_await body->read_some(boost::asio::buffer(buf));
    if (!got) {
      failed = errs::Error("invalid JSON size");
      break;
    }
    if (*got == 0) break;
    // A body of exactly kSessionBodyLimit bytes is accepted; one byte more fails.
    if (data.size() + *got > kSessionBodyLimit) {
      failed = errs::Error("invalid JSON size");
      break;
    }
    data.append(buf, *got);
  }
  // The reader is closed on success and failure alike, before any error is returned.
  body->close();
  if (failed) co_return failed;

  // Only the refresh path drops the platform and version fields; login and service login both set
  // them.
  auto rewritten = rewrite_session_json(data, realm, version, r.path == kRefreshPath);
  if (!rewritten) co_return rewritten.error();
  // The new body has a known length, so the request becomes fixed-length and the old framing and
  // encoding headers are removed.
  r.content_length = rewritten->size();
  r.chunked = false;
  r.body = std::make_shared<nethttp::StringBody>(std::move(*rewritten));
  r.headers.set(nethttp::http::field::content_type, "application/json;charset=UTF-8");
  r.headers.erase(nethttp::http::field::content_encoding);
  r.headers.erase(nethttp::http::field::content_length);
  r.headers.erase(nethttp::http::field::transfer_encoding);
  co_return errs::Error{};
}

}  // namespace desktopproxy
