// The envelope writer and the two request body decoders.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "body.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/preview.hpp"

namespace desktophost {

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string foldKey(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

constexpr std::size_t kBodyLimit = 4096;
constexpr std::size_t kPreviewDepth = 6;

// First pass of the strict decoder: the shape of the token stream.
class ShapeCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (!value()) return false;
    names_.emplace_back();
    return true;
  }
  bool key(string_t& name) override { return names_.back().insert(foldKey(name)).second; }
  bool end_object() override {
    names_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value may sit inside at most kPreviewDepth objects.
  bool value() const { return names_.size() <= kPreviewDepth; }
  std::vector<std::set<std::string>> names_;
};

}  // namespace

nethttp::Task<errs::Result<std::string>> readLimited(nethttp::BodyReader& body, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    // Ask for one byte beyond the limit so an overlong body is noticed.
    const std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
    auto n = co_await body.read_some(nethttp::asio::buffer(buf, want));
    if (!n) co_return n.error();
    if (*n == 0) co_return out;
    out.append(buf, *n);
    if (out.size() > limit) co_return errs::Error("desktophost: request body too large");
  }
}

std::string envelopeBody(unsigned status, const Json& data, std::string_view message) {
  Json env = Json::object();
  env["code"] = status;
  env["data"] = data;
  env["message"] = std::string(message);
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

nethttp::Task<void> writeEnvelope(nethttp::ResponseWriter& w, unsigned status, const Json& data,
                                  std::string_view message) {
  const std::string body = envelopeBody(status, data, message);
  w.headers().set(nethttp::http::field::cache_control, "no-store");
  co_await nethttp::reply(w, status, "application/json; charset=utf-8", body);
}

errs::Error decodeFields(const Json& value, std::initializer_list<Field> fields) {
  if (!value.is_object()) return errs::Error("desktophost: json: not an object");
  for (const auto& [name, member] : value.items()) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return equalFold(f.name, name); });
    if (it == fields.end()) return errs::Error("desktophost: json: unknown field \"" + name + "\"");
    if (member.is_null()) continue;
    if (auto e = it->set(member); e) return e;
  }
  return {};
}

nethttp::Task<errs::Error> decode(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind) {
  auto body = co_await readLimited(*r.body, kBodyLimit);
  if (!body) co_return body.error();
  const Json value = Json::parse(*body, nullptr, false);
  if (value.is_discarded()) co_return errs::Error("desktophost: json: malformed body");
  co_return bind(value);
}

errs::Error strictPreviewShape(std::string_view text) {
  ShapeCheck check;
  if (!nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true))
    return desktoppreview::ErrInputInvalid();
  return {};
}

nethttp::Task<errs::Error> decodePreview(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind) {
  const auto& invalid = desktoppreview::ErrInputInvalid();
  if (!r.context || r.context->done()) co_return invalid;
  if (r.has_query || r.raw_path.find('%') != std::string::npos) co_return invalid;
  if (!r.body || (r.content_length && *r.content_length == 0) || (!r.content_length && !r.chunked))
    co_return invalid;
  auto body = co_await readLimited(*r.body, kBodyLimit);
  if (!body) co_return invalid;
  if (strictPreviewShape(*body)) co_return invalid;
  const Json value = Json::parse(*body, nullptr, false);
  if (value.is_discarded() || !value.is_object() || bind(value)) co_return invalid;
  if (r.context->done()) co_return invalid;
  co_return errs::Error{};
}

}  // namespace desktophost
