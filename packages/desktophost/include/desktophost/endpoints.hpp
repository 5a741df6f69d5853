// The /desktop/* endpoints: the host's only interface to the console. Every
// request is answered here with one JSON envelope {code, data, message}.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktophost/service.hpp"
#include "desktoppreview/coordinator.hpp"
#include "errs/errs.hpp"
#include "nethttp/client.hpp"
#include "nethttp/http.hpp"

namespace desktophost {

using Json = nlohmann::ordered_json;

// The local origin's reserved host name (scheme http, no port).
inline constexpr const char* kLocalHost = "corvane.localhost";

// Largest export accepted, declared or actually sent: 1024 MB.
inline constexpr std::uint64_t kSaveLimit = 1073741824;
// The error a save body gives once more than kSaveLimit bytes were read.
inline constexpr const char* kSaveTooLarge = "desktophost: file exceeds 1024 MB";

struct SaveResult {
  bool cancelled = false;
  errs::Error error;
};

// (cleaned suggested name, body) -> (cancelled, error). The body is read only
// after the user chose a path.
using SaveFunc = std::function<nethttp::Task<SaveResult>(const std::string& name, nethttp::BodyReader& body)>;
using OpenURLFunc = std::function<errs::Error(const std::string& url)>;
using PrintFunc = std::function<errs::Error(const std::string& request_id)>;

// The client of the server health check: an overall time-out, redirects
// returned as responses (a Transport never follows them).
struct HTTPClient {
  std::shared_ptr<nethttp::Transport> Transport;
  std::chrono::milliseconds Timeout{std::chrono::seconds(8)};
};

struct Config {
  std::shared_ptr<desktophost::Service> Service;
  SaveFunc Save;        // may be empty
  OpenURLFunc OpenURL;  // may be empty
  PrintFunc Print;      // may be empty
  HTTPClient HTTP;      // empty Transport: New supplies the upstream client transport
  std::shared_ptr<desktoppreview::Coordinator> Preview;  // may be empty
};

// The endpoint handler. Fills in the health client when the config has none.
nethttp::Handler New(Config config);

// ---- pieces, exposed for tests and the preview actions ----

// Writes the envelope: status, JSON {code, data, message} + "\n" with <, >, &
// escaped, Content-Type application/json; charset=utf-8, Cache-Control no-store.
nethttp::Task<void> writeEnvelope(nethttp::ResponseWriter& w, unsigned status, const Json& data,
                                  std::string_view message);
// The envelope body alone.
std::string envelopeBody(unsigned status, const Json& data, std::string_view message);

// Checks X-Desktop-Request, Origin and Referer.
bool allowedRequest(const nethttp::Request& r);
// http, exactly the local host name, no port.
bool isLocalOrigin(std::string_view url);

// 16..80 characters of A-Z a-z 0-9 - _.
bool validPrintRequestID(std::string_view id);

// Cleans a suggested export file name.
std::string safeFilename(std::string_view name);

// The first value of a query parameter ("" when absent), form-decoded.
std::string queryValue(std::string_view raw_query, std::string_view key);

// A record field for the JSON decoders: name matched ignoring ASCII case,
// `set` given the member's value (never called for null).
struct Field {
  std::string_view name;
  std::function<errs::Error(const Json&)> set;
};
// Decodes a JSON object into fields; unknown members fail.
errs::Error decodeFields(const Json& value, std::initializer_list<Field> fields);
// The small decoder: at most 4096 bytes, one JSON object, unknown keys refused.
nethttp::Task<errs::Error> decode(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind);

}  // namespace desktophost
