// The preview actions: the page claims its document, binds its login by
// digests and withdraws the binding.
#include "desktophost/preview.hpp"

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
  auto t = parseRFC3339(v.get<std::string>());
  if (!t) return typeError("malformed time");
  out = *t;
  return {};
}

bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

const char* kNotFound = "桌面功能不存在";

}  // namespace

std::optional<dp::Time> parseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digitsAt(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day) || s[10] != 'T' || !digitsAt(s, 11, 2, hour) || s[13] != ':' ||
      !digitsAt(s, 14, 2, minute) || s[16] != ':' || !digitsAt(s, 17, 2, second))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    std::int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digitsAt(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digitsAt(s, i + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t secs =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // Instants beyond the clock's range are clamped: an expiry far in the
  // future stays in the future, one far in the past stays in the past.
  using Dur = dp::Time::duration;
  const std::int64_t max_secs = std::chrono::duration_cast<std::chrono::seconds>(Dur::max()).count() - 1;
  if (secs > max_secs) return dp::Time::max();
  if (secs < -max_secs) return dp::Time::min();
  return dp::Time(std::chrono::duration_cast<Dur>(std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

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
