// The envelope writer and the two request body decoders.
#include <algorithm>

#include "body.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"
#include "desktoppreview/strict_json.hpp"
#include "nethttp/url.hpp"

namespace desktophost {

namespace {

// Cap, in bytes, on the request bodies read by decode and decode_preview.
constexpr std::size_t kBodyLimit = 4096;
// Maximum nesting depth allowed by the strict shape check of preview bodies.
constexpr std::size_t kPreviewDepth = 6;

}  // namespace

nethttp::Task<errs::Result<std::string>> read_limited(nethttp::BodyReader& body, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    // Ask for one byte beyond the limit so an overlong body is noticed.
    const std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
    auto n = co_await body.read_some(nethttp::asio::buffer(buf, want));
    if (!n) co_return n.error();
    // A zero-byte read is taken as the end of the body.
    if (*n == 0) co_return out;
    out.append(buf, *n);
    if (out.size() > limit) co_return errs::Error("desktophost: request body too large");
  }
}

std::string envelope_body(unsigned status, const Json& data, std::string_view message) {
  Json env = Json::object();
  env["code"] = status;
  env["data"] = data;
  env["message"] = std::string(message);
  // Compact output; invalid UTF-8 in strings is replaced rather than thrown on.
  const std::string raw = env.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  // These characters only occur inside strings, so escaping them everywhere is safe.
  for (char ch : raw) {
    switch (ch) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += ch;
    }
  }
  out += '\n';
  return out;
}

nethttp::Task<void> write_envelope(nethttp::ResponseWriter& w, unsigned status, const Json& data,
                                  std::string_view message) {
  const std::string body = envelope_body(status, data, message);
  // Every envelope is marked no-store.
  w.headers().set(nethttp::http::field::cache_control, "no-store");
  co_await nethttp::reply(w, status, "application/json; charset=utf-8", body);
}

// Names match case-insensitively in ASCII. An unknown name fails the whole decode, a null member
// is skipped and leaves its target untouched, and the first setter error stops decoding.
errs::Error decode_fields(const Json& value, std::initializer_list<Field> fields) {
  if (!value.is_object()) return errs::Error("desktophost: json: not an object");
  for (const auto& [name, member] : value.items()) {
    const auto folded = nethttp::ascii_lower(name);
    const auto it =
        std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return nethttp::ascii_lower(f.name) == folded; });
    if (it == fields.end()) return errs::Error("desktophost: json: unknown field \"" + name + "\"");
    if (member.is_null()) continue;
    if (auto e = it->set(member); e) return e;
  }
  return {};
}

nethttp::Task<errs::Error> decode(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind) {
  auto body = co_await read_limited(*r.body, kBodyLimit);
  if (!body) co_return body.error();
  // Parses without exceptions; malformed text yields a discarded value.
  const Json value = Json::parse(*body, nullptr, false);
  if (value.is_discarded()) co_return errs::Error("desktophost: json: malformed body");
  co_return bind(value);
}

errs::Error strict_preview_shape(std::string_view text) {
  if (!desktoppreview::strict_json_shape(text, kPreviewDepth)) return desktoppreview::err_input_invalid();
  return {};
}

nethttp::Task<errs::Error> decode_preview(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind) {
  const auto& invalid = desktoppreview::err_input_invalid();
  // Every refusal in this function collapses into the same input-invalid error. A missing or
  // finished context, any query, a percent sign in the path, a missing body, a declared length of
  // zero, or neither a length nor chunked encoding are all refused.
  if (!r.context || r.context->done()) co_return invalid;
  if (r.has_query || r.raw_path.find('%') != std::string::npos) co_return invalid;
  if (!r.body || (r.content_length && *r.content_length == 0) || (!r.content_length && !r.chunked))
    co_return invalid;
  auto body = co_await read_limited(*r.body, kBodyLimit);
  if (!body) co_return invalid;
  // The raw text must pass the strict shape check before it is parsed at all.
  if (strict_preview_shape(*body)) co_return invalid;
  const Json value = Json::parse(*body, nullptr, false);
  if (value.is_discarded() || !value.is_object() || bind(value)) co_return invalid;
  // The context is checked again because it may have finished while the body was being read.
  if (r.context->done()) co_return invalid;
  co_return errs::Error{};
}

}  // namespace desktophost
