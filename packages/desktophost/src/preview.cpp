// The preview actions: the page claims its document, binds its login by
// digests and withdraws the binding.
#include "desktophost/preview.hpp"

#include "desktoppreview/rfc3339.hpp"

#include <chrono>
#include <limits>

namespace desktophost {

namespace dp = desktoppreview;

namespace {

errs::Error typeError(std::string_view what) { return errs::Error("desktophost: json: " + std::string(what)); }

errs::Error asString(const Json& v, std::string& out) {
  if (!v.is_string()) return typeError("want a string");
  out = v.get<std::string>();
  return {};
}

errs::Error asUint64(const Json& v, std::uint64_t& out) {
  if (!v.is_number_unsigned()) return typeError("want an unsigned integer");
  out = v.get<std::uint64_t>();
  return {};
}

errs::Error asTime(const Json& v, dp::Time& out) {
  if (!v.is_string()) return typeError("want a time");
  auto t = dp::parseRFC3339(v.get<std::string>());
  if (!t) return typeError("malformed time");
  out = *t;
  return {};
}

const char* kNotFound = "桌面功能不存在";

}  // namespace

errs::Error decodeDocument(const Json& v, dp::Document& out) {
  return decodeFields(v, {{"generation", [&](const Json& m) { return asUint64(m, out.Generation); }},
                          {"serverGeneration", [&](const Json& m) { return asUint64(m, out.ServerGeneration); }},
                          {"nonce", [&](const Json& m) { return asString(m, out.Nonce); }}});
}

errs::Error decodeTicket(const Json& v, dp::Ticket& out) {
  return decodeFields(v, {{"document", [&](const Json& m) { return decodeDocument(m, out.Document); }},
                          {"revision", [&](const Json& m) { return asUint64(m, out.Revision); }}});
}

errs::Error decodeBinding(const Json& v, dp::Binding& out) {
  return decodeFields(v, {{"tokenSHA256", [&](const Json& m) { return asString(m, out.TokenSHA256); }},
                          {"scopeSHA256", [&](const Json& m) { return asString(m, out.ScopeSHA256); }},
                          {"expiresAt", [&](const Json& m) { return asTime(m, out.ExpiresAt); }}});
}

Json documentJSON(const dp::Document& d) {
  Json j = Json::object();
  j["generation"] = d.Generation;
  j["serverGeneration"] = d.ServerGeneration;
  j["nonce"] = d.Nonce;
  return j;
}

Json ticketJSON(const dp::Ticket& t) {
  Json j = Json::object();
  j["document"] = documentJSON(t.Document);
  j["revision"] = t.Revision;
  return j;
}

nethttp::Task<void> previewAction(const Config& config, nethttp::ResponseWriter& w, nethttp::Request& r) {
  const Json none;
  if (!config.Preview) {
    co_await writeEnvelope(w, 404, none, kNotFound);
    co_return;
  }
  auto& co = *config.Preview;
  errs::Result<dp::Ticket> result = dp::ErrInputInvalid();
  if (r.path == "/desktop/preview/claim") {
    dp::Document document;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decodeFields(v, {{"document", [&](const Json& m) { return decodeDocument(m, document); }}});
    };
    if (auto e = co_await decodePreview(r, bind); !e) result = co.ClaimDocument(document);
  } else if (r.path == "/desktop/preview/bind") {
    dp::Ticket ticket;
    dp::Binding binding;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decodeFields(v, {{"ticket", [&](const Json& m) { return decodeTicket(m, ticket); }},
                              {"binding", [&](const Json& m) { return decodeBinding(m, binding); }}});
    };
    if (auto e = co_await decodePreview(r, bind); !e) result = co.Bind(ticket, binding);
  } else if (r.path == "/desktop/preview/invalidate") {
    dp::Ticket ticket;
    const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
      return decodeFields(v, {{"ticket", [&](const Json& m) { return decodeTicket(m, ticket); }}});
    };
    if (auto e = co_await decodePreview(r, bind); !e) result = co.Invalidate(ticket);
  } else {
    co_await writeEnvelope(w, 404, none, kNotFound);
    co_return;
  }
  if (result.ok()) {
    const Json data = ticketJSON(*result);
    co_await writeEnvelope(w, 200, data, "");
    co_return;
  }
  const unsigned status = result.error().is(dp::kInputInvalid) ? 400 : 409;
  co_await writeEnvelope(w, status, none, kPreviewStale);
}

}  // namespace desktophost
