// The preview actions: the page claims its document, binds its login by
// digests and withdraws the binding.
#include "desktophost/preview.hpp"

#include "desktoppreview/rfc3339.hpp"

#include <chrono>
#include <limits>

namespace desktophost {

namespace dp = desktoppreview;

namespace {

errs::Error type_error(std::string_view what) { return errs::Error("desktophost: json: " + std::string(what)); }

errs::Error as_string(const Json& v, std::string& out) {
  if (!v.is_string()) return type_error("want a string");
  out = v.get<std::string>();
  return {};
}

errs::Error as_uint64(const Json& v, std::uint64_t& out) {
  // Example: 5 is accepted, while -1 and 5.0 are rejected as not unsigned integers.
  if (!v.is_number_unsigned()) return type_error("want an unsigned integer");
  out = v.get<std::uint64_t>();
  return {};
}

// A time arrives as an RFC 3339 string; anything else, or a string that fails to parse, is a type
// error.
errs::Error as_time(const Json& v, dp::Time& out) {
  if (!v.is_string()) return type_error("want a time");
  auto t = dp::parse_rfc3339(v.get<std::string>());
  if (!t) return type_error("malformed time");
  out = *t;
  return {};
}

const char* kNotFound = "桌面功能不存在";

}  // namespace

// Fields that are absent or null keep whatever value out already had.
errs::Error decode_document(const Json& v, dp::Document& out) {
  return decode_fields(v, {{"generation", [&](const Json& m) { return as_uint64(m, out.generation); }},
                          {"serverGeneration", [&](const Json& m) { return as_uint64(m, out.server_generation); }},
                          {"nonce", [&](const Json& m) { return as_string(m, out.nonce); }}});
}

// The nested "document" object goes through decode_document, so its unknown fields fail the whole
// ticket.
errs::Error decode_ticket(const Json& v, dp::Ticket& out) {
  return decode_fields(v, {{"document", [&](const Json& m) { return decode_document(m, out.document); }},
                          {"revision", [&](const Json& m) { return as_uint64(m, out.revision); }}});
}

errs::Error decode_binding(const Json& v, dp::Binding& out) {
  return decode_fields(v, {{"tokenSHA256", [&](const Json& m) { return as_string(m, out.token_sha256); }},
                          {"scopeSHA256", [&](const Json& m) { return as_string(m, out.scope_sha256); }},
                          {"expiresAt", [&](const Json& m) { return as_time(m, out.expires_at); }}});
}

// Uses the same keys decode_document reads, so a returned ticket can be sent back as it is.
Json document_json(const dp::Document& d) {
  Json j = Json::object();
  j["generation"] = d.generation;
  j["serverGeneration"] = d.server_generation;
  j["nonce"] = d.nonce;
  return j;
}

Json ticket_json(const dp::Ticket& t) {
  Json j = Json::object();
  j["document"] = document_json(t.document);
  j["revision"] = t.revision;
  return j;
}

// Dispatches on the exact request path to one of three coordinator calls and answers with the
// resulting ticket.
nethttp::Task<void> preview_action(const Config& config, nethttp::ResponseWriter& w, nethttp::Request& r) {
  const Json none;
  // Without a coordinator every preview path answers 404.
  if (!config.preview) {
    co_await write_envelope(w, 404, none, kNotFound);
    co_return;
  }
  auto& co = *config.preview;
  // Starts as input-invalid, so a failed decode falls through to a 400 without reaching the
  // coordinator.
  errs::Result<dp::Ticket> result = dp::err_input_invalid();
  if (r.path == "/desktop/preview/claim") {
    dp::Document document;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decode_fields(v, {{"document", [&](const Json& m) { return decode_document(m, document); }}});
    };
    // The coordinator is called only when decode_preview succeeded.
    if (auto e = co_await decode_preview(r, bind); !e) result = co.claim_document(document);
  } else if (r.path == "/desktop/preview/bind") {
    dp::Ticket ticket;
    dp::Binding binding;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decode_fields(v, {{"ticket", [&](const Json& m) { return decode_ticket(m, ticket); }},
                              {"binding", [&](const Json& m) { return decode_binding(m, binding); }}});
    };
    if (auto e = co_await decode_preview(r, bind); !e) result = co.bind(ticket, binding);
  } else if (r.path == "/desktop/preview/invalidate") {
    dp::Ticket ticket;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decode_fields(v, {{"ticket", [&](const Json& m) { return decode_ticket(m, ticket); }}});
    };
    if (auto e = co_await decode_preview(r, bind); !e) result = co.invalidate(ticket);
  } else {
    // Paths other than the three actions answer 404.
    co_await write_envelope(w, 404, none, kNotFound);
    co_return;
  }
  if (result.ok()) {
    const Json data = ticket_json(*result);
    co_await write_envelope(w, 200, data, "");
    co_return;
  }
  // Input-invalid maps to 400 and every other coordinator error maps to 409; the message is
  // kPreviewStale either way.
  const unsigned status = result.error().is(dp::kInputInvalid) ? 400 : 409;
  co_await write_envelope(w, status, none, kPreviewStale);
}

}  // namespace desktophost
