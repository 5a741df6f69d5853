// The document preview path: prepare calls, media fetches, the body that
// cuts a transfer off when its grant ends, and the strict reader for the
// ticket header and the prepare answer.

#include <boost/asio/buffer.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "desktoppreview/rfc3339.hpp"
#include "desktoppreview/strict_json.hpp"
#include "internal.hpp"
#include "nethttp/url.hpp"

namespace desktopproxy {

namespace http = nethttp::http;
using nethttp::Task;
using nlohmann::json;

namespace {

// Preview requests live under this prefix; the segments after it decide between a prepare call and
// a media fetch.
constexpr std::string_view kPreviewPrefix = "/api/knowledge-service/";
// Followed by the 32-hex file id from the media path, this names the one cookie a media fetch may
// carry.
constexpr std::string_view kCookiePrefix = "kb_preview_v2_";
// Limits on Cookie header lines and on their summed value bytes, checked before any cookie is
// parsed; beyond either the media fetch is denied.
constexpr std::size_t kMaxCookieLines = 8;
constexpr std::size_t kMaxCookieBytes = 32768;
// Upper bounds in bytes for the ticket header text and the bearer token; a longer one is denied
// outright.
constexpr std::size_t kMaxTicketBytes = 512;
constexpr std::size_t kMaxTokenBytes = 16384;
constexpr std::size_t kMaxObjectDepth = 8;

errs::Error denied() { return desktoppreview::err_grant_denied(); }
errs::Error invalid_response() { return errs::Error(kInvalidPreviewResponse); }



// ---- strict JSON: second pass ----

errs::Error decode_error(std::string_view what) { return errs::Error("desktopproxy: json: " + std::string(what)); }

// Each decode_* helper leaves its target untouched on JSON null, so a null member reads like an
// absent one; any other kind is refused with a "desktopproxy: json:" error. Here negative and
// fractional numbers fail because the library marks only non-negative integers unsigned.
errs::Error decode_uint(const json& v, std::uint64_t& out, std::string_view field) {
  if (v.is_null()) return {};
  if (!v.is_number_unsigned()) return decode_error("cannot decode " + std::string(field) + " as unsigned integer");
  out = v.get<std::uint64_t>();
  return {};
}

// nlohmann stores a non-negative integer literal as unsigned, so 200 arrives through the second
// branch; an unsigned value above the int64 maximum, such as 9223372036854775808, is refused
// rather than wrapped.
errs::Error decode_int(const json& v, std::int64_t& out, std::string_view field) {
  if (v.is_null()) return {};
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return {};
  }
  return decode_error("cannot decode " + std::string(field) + " as integer");
}

errs::Error decode_string(const json& v, std::string& out, std::string_view field) {
  if (v.is_null()) return {};
  if (!v.is_string()) return decode_error("cannot decode " + std::string(field) + " as string");
  out = v.get<std::string>();
  return {};
}

errs::Error decode_bool(const json& v, bool& out, std::string_view field) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return decode_error("cannot decode " + std::string(field) + " as bool");
  out = v.get<bool>();
  return {};
}


// The first of two passes: the byte-level shape check (depth at most kMaxObjectDepth, no names
// equal ignoring case, a single value) must accept the text before the library parser ever sees
// it.
errs::Error first_pass(std::string_view bytes) {
  // The parser would skip a byte order mark; JSON text has none.
  if (bytes.starts_with("\xef\xbb\xbf")) return invalid_response();
  return desktoppreview::strict_json_shape(bytes, kMaxObjectDepth) ? errs::Error{} : invalid_response();
}

// With exceptions off, a text the parser rejects comes back as a discarded value, which is not an
// object and so fails in members.
json parsed(std::string_view bytes) { return json::parse(bytes.begin(), bytes.end(), nullptr, false); }

// Calls fn(lower-case name, value) for every member; refuses non-objects.
template <class F>
errs::Error members(const json& v, std::string_view what, F&& fn) {
  if (!v.is_object()) return decode_error("cannot decode " + std::string(what) + " as object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    // The first callback error stops the walk; members visited before it may already have been
    // written into the output record.
    if (auto e = fn(nethttp::ascii_lower(it.key()), it.value()); e) return e;
  }
  return {};
}

errs::Error unknown(std::string_view name) { return decode_error("unknown field \"" + std::string(name) + "\""); }

// Cookies of a request, as name/value pairs, the way a browser sends them.
std::vector<std::pair<std::string, std::string>> request_cookies(const http::fields& headers) {
  // Each Cookie line is split on ';' and trimmed of spaces and tabs; a pair whose name has a
  // non-token byte or whose value has a quote, semicolon, backslash or control byte is skipped,
  // not treated as an error. A part without '=' becomes a name with an empty value.
  std::vector<std::pair<std::string, std::string>> out;
  auto is_token = [](unsigned char c) {
    return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
  };
  auto valid_value_byte = [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; };
  auto range = headers.equal_range(http::field::cookie);
  for (auto it = range.first; it != range.second; ++it) {
    for (auto part : nethttp::split(it->value(), ';')) {
      while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
      while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
      if (part.empty()) continue;
      auto eq = part.find('=');
      auto name = part.substr(0, eq);
      auto value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      bool ok = !name.empty();
      for (unsigned char c : name) ok = ok && is_token(c);
      if (!ok) continue;
      // One surrounding pair of double quotes is stripped before the byte check, so name="abc"
      // yields abc.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      for (unsigned char c : value) ok = ok && valid_value_byte(c);
      if (!ok) continue;
      out.emplace_back(std::string(name), std::string(value));
    }
  }
  return out;
}

// Bytes a bearer token may not contain: any space, tab, CR or LF fails the prepare request.
bool token_char(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

}  // namespace

// A literal null leaves the ticket as it was and succeeds; any other non-object fails in members.
// A null document member is likewise accepted, and every name other than revision and document, at
// either level, is refused.
errs::Error strict_preview_json(std::string_view bytes, desktoppreview::Ticket& out) {
  if (auto e = first_pass(bytes); e) return e;
  const json v = parsed(bytes);
  if (v.is_null()) return {};
  return members(v, "ticket", [&](const std::string& name, const json& value) -> errs::Error {
    if (name == "revision") return decode_uint(value, out.revision, "revision");
    if (name == "document") {
      if (value.is_null()) return {};
      return members(value, "document", [&](const std::string& n, const json& dv) -> errs::Error {
        if (n == "generation") return decode_uint(dv, out.document.generation, "generation");
        if (n == "servergeneration") return decode_uint(dv, out.document.server_generation, "serverGeneration");
        if (n == "nonce") return decode_string(dv, out.document.nonce, "nonce");
        return unknown(n);
      });
    }
    return unknown(name);
  });
}

// Names match ignoring case (expiresAt, EXPIRESAT); expiresAt must be null or a string
// parse_rfc3339 accepts, and only its text is kept, so the caller can test for its presence.
errs::Error strict_preview_json(std::string_view bytes, PrepareEnvelope& out) {
  if (auto e = first_pass(bytes); e) return e;
  const json v = parsed(bytes);
  if (v.is_null()) return {};
  return members(v, "envelope", [&](const std::string& name, const json& value) -> errs::Error {
    if (name == "code") return decode_int(value, out.code, "code");
    if (name == "success") return decode_bool(value, out.success, "success");
    if (name == "message") return decode_string(value, out.message, "message");
    if (name == "timestamp") return decode_int(value, out.timestamp, "timestamp");
    if (name == "data") {
      if (value.is_null()) return {};
      return members(value, "data", [&](const std::string& n, const json& dv) -> errs::Error {
        if (n == "path") return decode_string(dv, out.data.path, "path");
        if (n == "expiresat") {
          if (dv.is_null()) return {};
          if (!dv.is_string() || !desktoppreview::parse_rfc3339(dv.get<std::string>())) return decode_error("cannot decode expiresAt as time");
          out.data.expires_at = dv.get<std::string>();
          return {};
        }
        return unknown(n);
      });
    }
    return unknown(name);
  });
}

// Prepare asks for an unencoded answer, since round_trip refuses a 200 whose Content-Encoding is
// anything but identity. Media drops every credential the page sent and forwards only the single
// preview cookie chosen in preview_request.
void PreviewExchange::rewrite(http::fields& headers) const {
  if (prepare_) {
    headers.set(http::field::accept_encoding, "identity");
  } else {
    headers.erase(http::field::authorization);
    headers.erase(http::field::cookie);
    headers.set(http::field::cookie, cookie_);
  }
}

errs::Result<std::shared_ptr<PreviewExchange>> preview_request(const std::shared_ptr<desktoppreview::Coordinator>& owner,
                                                              std::string_view realm, nethttp::Request& r,
                                                              const ServerOrigin& origin,
                                                              const boost::asio::any_io_executor& timers) {
  using Ptr = std::shared_ptr<PreviewExchange>;
  // Null means an ordinary request for the proxy to forward. Example: mine/files/<hex>/preview
  // after the prefix splits into four segments and is a prepare call; preview/files/<hex>/<hex> is
  // a media fetch.
  if (!owner || !r.path.starts_with(kPreviewPrefix)) return Ptr();
  const auto segs = nethttp::split(std::string_view(r.path).substr(kPreviewPrefix.size()), '/');
  const bool prepare = segs.size() == 4 && (segs[0] == "mine" || segs[0] == "admin") && segs[1] == "files" &&
                       segs[3] == "preview";
  // Media is recognized by its first segment alone, so any malformed path under preview/ is denied
  // rather than forwarded.
  const bool media = !segs.empty() && segs[0] == "preview";
  if (!prepare && !media) return Ptr();
  // Any percent escape in the raw path is denied, so the decoded segments compared below are
  // exactly the bytes that were sent.
  if (r.has_query || r.raw_path.find('%') != std::string::npos) return denied();

  const std::string upstream = origin.string();
  if (media) {
    if (segs.size() != 4 || segs[1] != "files" || !desktoppreview::is_hex32(segs[2]) ||
        !desktoppreview::is_hex32(segs[3]))
      return denied();
    if (r.method_text != "GET" && r.method_text != "HEAD") return denied();
    std::size_t lines = 0, bytes = 0;
    auto range = r.headers.equal_range(http::field::cookie);
    for (auto it = range.first; it != range.second; ++it) {
      ++lines;
      bytes += it->value().size();
    }
    if (lines > kMaxCookieLines || bytes > kMaxCookieBytes) return denied();
    const std::string name = std::string(kCookiePrefix) + std::string(segs[2]);
    const std::pair<std::string, std::string>* found = nullptr;
    std::size_t matches = 0;
    const auto cookies = request_cookies(r.headers);
    for (const auto& c : cookies) {
      if (c.first == name) {
        ++matches;
        found = &c;
      }
    }
    // Zero matches and duplicates of the expected cookie name are both denied, so there is never a
    // choice between two values.
    if (matches != 1) return denied();
    // The cookie value goes to the coordinator, and the exchange keeps name=value for rewrite to
    // send upstream.
    auto op = owner->open_media(r.context, timers, realm, upstream, r.method_text, segs[2], segs[3], found->second);
    if (!op) return op.error();
    return std::make_shared<PreviewExchange>(std::move(*op), false, name + "=" + found->second);
  }

  if (r.method_text != "POST" || !desktoppreview::is_hex32(segs[2])) return denied();
  auto tickets = r.headers.equal_range("X-Desktop-Preview-Ticket");
  // Exactly one ticket header and exactly one Authorization header; a second copy of either is
  // denied.
  if (tickets.first == tickets.second || std::next(tickets.first) != tickets.second) return denied();
  const std::string ticket_text(tickets.first->value());
  if (ticket_text.size() > kMaxTicketBytes) return denied();
  auto auths = r.headers.equal_range(http::field::authorization);
  if (auths.first == auths.second || std::next(auths.first) != auths.second) return denied();
  const std::string_view authorization = auths.first->value();
  // The scheme match is case-sensitive with a single space; the token after it must be 1 to
  // kMaxTokenBytes bytes with no whitespace.
  if (!authorization.starts_with("Bearer ")) return denied();
  const std::string_view token = authorization.substr(7);
  if (token.empty() || token.size() > kMaxTokenBytes) return denied();
  for (char c : token)
    if (!token_char(c)) return denied();
  desktoppreview::Ticket ticket;
  // A ticket that fails the strict reader is denied; the decode error itself is dropped.
  if (auto e = strict_preview_json(ticket_text, ticket); e) return denied();
  // The coordinator receives a digest of the token, not the token itself.
  auto op = owner->begin_prepare(r.context, timers, ticket, realm, upstream, segs[2], desktoppreview::digest(token));
  if (!op) return op.error();
  return std::make_shared<PreviewExchange>(std::move(*op), true, std::string());
}

// ---- preview body ----

struct PreviewBody::Private {};

PreviewBody::PreviewBody(Private, std::shared_ptr<nethttp::BodyReader> body, desktoppreview::Operation op, bool finish)
    : body_(std::move(body)), op_(std::move(op)), finish_(finish) {}

// The registration holds only a weak pointer, so it does not keep the body alive; once the body is
// gone the callback does nothing.
std::shared_ptr<PreviewBody> PreviewBody::make(std::shared_ptr<nethttp::BodyReader> body, desktoppreview::Operation op,
                                               bool finish, const boost::asio::any_io_executor& executor) {
  auto p = std::make_shared<PreviewBody>(Private{}, std::move(body), std::move(op), finish);
  if (p->op_.context) {
    // The end of the operation (revocation, its deadline, the request going
    // away) closes the body from another thread, cutting a transfer off.
    std::weak_ptr<PreviewBody> weak = p;
    p->registration_ = p->op_.context->on_done(executor, [weak] {
      if (auto self = weak.lock()) self->close();
    });
  }
  return p;
}

// The registration is dropped before closing, and close runs even if the page never closed the
// body, so a body made with finish set finishes its operation on destruction at the latest.
PreviewBody::~PreviewBody() {
  registration_.reset();
  close();
}

Task<errs::Result<std::size_t>> PreviewBody::read_some(boost::asio::mutable_buffer buffer) {
  // Checking after the read as well means bytes arriving after the operation ended are discarded
  // and its error returned instead.
  if (auto e = op_.check(); e) co_return e;
  auto got = co_await body_->read_some(buffer);
  if (auto e = op_.check(); e) co_return e;
  co_return got;
}

// The mutex makes close idempotent between the reader and the on_done callback: a second caller
// gets the first result. finish_closed runs outside the lock, only after an error-free close of a
// body made with finish set; a failed close leaves the operation unfinished.
errs::Error PreviewBody::close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return err_;
    closed_ = true;
    err_ = body_->close();
    if (err_ || !finish_) return err_;
  }
  op_.finish_closed();
  return {};
}

// ---- preview transport ----

Task<errs::Result<nethttp::IncomingResponse>> PreviewTransport::round_trip(nethttp::OutgoingRequest& request,
                                                                           nethttp::InterimHook interim) {
  // Copying x_ keeps the exchange alive across the suspensions below. Every exit either finishes
  // the operation or settles it, handing finishing to a body or abandoning it after a failed
  // close.
  auto x = x_;
  const auto& op = x->op();
  if (auto e = op.check(); e) {
    x->finish();
    co_return e;
  }
  // Informational responses get the same stripping as the final one: Set-Cookie, Location and
  // Refresh are removed from a copy before the caller's hook sees it.
  nethttp::InterimHook filtered = [interim](unsigned status, const http::fields& fields) -> Task<errs::Error> {
    http::fields copy = fields;
    copy.erase(http::field::set_cookie);
    copy.erase(http::field::location);
    copy.erase("Refresh");
    if (!interim) co_return errs::Error{};
    co_return co_await interim(status, copy);
  };
  auto call = base_.round_trip(request, std::move(filtered));
  auto result = co_await std::move(call);
  if (!result) {
    x->finish();
    co_return result.error();
  }
  nethttp::IncomingResponse res = std::move(*result);
  res.headers.erase(http::field::trailer);

  // Media: the upstream body streams through a PreviewBody that finishes the operation when
  // closed, so settle hands finishing to it.
  if (!x->prepare()) {
    res.headers.erase(http::field::set_cookie);
    res.headers.set(http::field::cache_control, "no-store");
    res.body = PreviewBody::make(res.body, op, true, executor_);
    x->settle();
    co_return res;
  }

  // Prepare: the answer is small; read it whole, at most one byte too many.
  auto reading = PreviewBody::make(res.body, op, false, executor_);
  std::string data;
  bool read_failed = false;
  {
    char buf[4096];
    // Each append is capped so the total stops at limit+1: after four full 4096-byte reads data
    // holds 16384, the next read appends one byte, and 16385 ends the loop and is refused as too
    // large.
    while (data.size() <= kPrepareBodyLimit) {
      auto got = co_await reading->read_some(boost::asio::buffer(buf));
      if (!got) {
        read_failed = true;
        break;
      }
      if (*got == 0) break;
      data.append(buf, std::min(*got, kPrepareBodyLimit + 1 - data.size()));
    }
  }
  // The reading wrapper was made with finish off, so closing it only releases the transfer; the
  // operation is finished or settled afterwards.
  if (auto e = reading->close(); e) {
    // The transfer could not be released; the operation stays counted.
    x->settle();
    co_return errs::wrap(std::string(kInvalidPreviewResponse) + ": ", e);
  }
  // op.check() reports an error once the operation has ended, even when the whole answer has
  // already arrived.
  if (read_failed || data.size() > kPrepareBodyLimit || op.check()) {
    x->finish();
    co_return invalid_response();
  }

  // Every Set-Cookie is taken out here, whatever the status; only an accepted 200 puts one back.
  std::vector<std::string> cookies;
  {
    auto range = res.headers.equal_range(http::field::set_cookie);
    for (auto it = range.first; it != range.second; ++it) cookies.emplace_back(it->value());
    res.headers.erase(http::field::set_cookie);
  }
  // A 200 counts only as uncompressed application/json (parameters allowed) whose strict envelope
  // has code 200, success true and expiresAt, and only if the coordinator still exists and commits
  // the cookies and path.
  if (res.status == 200) {
    bool ok = false;
    const auto ct = res.headers.find(http::field::content_type);
    const auto ce = res.headers.find(http::field::content_encoding);
    if (ct != res.headers.end()) {
      auto mt = parse_media_type(ct->value());
      ok = mt && mt->type == "application/json";
    }
    if (ok && ce != res.headers.end() && ce->value() != "identity") ok = false;
    PrepareEnvelope env;
    if (ok) ok = !strict_preview_json(data, env) && env.code == 200 && env.success && env.data.expires_at.has_value();
    if (ok) {
      auto owner = op.owner.lock();
      ok = owner && owner->commit_prepared(op, cookies, env.data.path).ok();
    }
    if (!ok) {
      x->finish();
      co_return invalid_response();
    }
    // Only the first Set-Cookie the server sent goes back to the page.
    res.headers.insert(http::field::set_cookie, cookies.front());
  }
  // The buffered text replaces the body, so its length comes from data and the upstream
  // Content-Length is removed; non-200 answers pass through this way too, without cookies.
  res.content_length = data.size();
  res.headers.erase(http::field::content_length);
  res.headers.set(http::field::cache_control, "no-store");
  // Finishing now belongs to this in-memory body, closed when the page's read ends.
  res.body = PreviewBody::make(std::make_shared<nethttp::StringBody>(std::move(data)), op, true, executor_);
  x->settle();
  co_return res;
}

}  // namespace desktopproxy
