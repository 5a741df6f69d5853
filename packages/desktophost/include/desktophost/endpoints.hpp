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
  std::shared_ptr<nethttp::Transport> transport;
  std::chrono::milliseconds timeout{std::chrono::seconds(8)};
};

struct Config {
  std::shared_ptr<desktophost::Service> service;
  SaveFunc save;        // may be empty
  OpenURLFunc open_url;  // may be empty
  PrintFunc print;      // may be empty
  HTTPClient health_client;  // empty transport: make_endpoints supplies the upstream client transport
  std::shared_ptr<desktoppreview::Coordinator> preview;  // may be empty
  std::uint64_t save_limit = kSaveLimit;  // largest save body; 0 means kSaveLimit
};

// The endpoint handler. Fills in the health client when the config has none.
nethttp::Handler make_endpoints(Config config);

// ---- pieces, exposed for tests and the preview actions ----

// Writes the envelope: status, JSON {code, data, message} + "\n" with <, >, &
// escaped, Content-Type application/json; charset=utf-8, Cache-Control no-store.
nethttp::Task<void> write_envelope(nethttp::ResponseWriter& w, unsigned status, const Json& data,
                                  std::string_view message);
// The envelope body alone.
std::string envelope_body(unsigned status, const Json& data, std::string_view message);

// Checks X-Desktop-Request, Origin and Referer.
bool allowed_request(const nethttp::Request& r);
// http, exactly the local host name, no port.
bool is_local_origin(std::string_view url);

// 16..80 characters of A-Z a-z 0-9 - _.
bool valid_print_request_id(std::string_view id);

// Cleans a suggested export file name; the result fits in 255 bytes.
std::string safe_filename(std::string_view name);
// `name` cut to at most `max_bytes` bytes at a UTF-8 character boundary,
// keeping its extension (from the last ".") when there is room for a stem.
std::string fit_filename(std::string_view name, std::size_t max_bytes);

// The first value of a query parameter ("" when absent), form-decoded.
std::string query_value(std::string_view raw_query, std::string_view key);

// A record field for the JSON decoders: name matched ignoring ASCII case,
// `set` given the member's value (never called for null).
struct Field {
  std::string_view name;
  std::function<errs::Error(const Json&)> set;
};
// Decodes a JSON object into fields; unknown members fail.
errs::Error decode_fields(const Json& value, std::initializer_list<Field> fields);
// The small decoder: at most 4096 bytes, one JSON object, unknown keys refused.
nethttp::Task<errs::Error> decode(nethttp::Request& r, const std::function<errs::Error(const Json&)>& bind);

}  // namespace desktophost
