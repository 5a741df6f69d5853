// Outbound HTTP: the round-trip interface the proxy and the health check use,
// so tests can put a fake in place of the network.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errs/errs.hpp"
#include "nethttp/http.hpp"

namespace nethttp {

struct OutgoingRequest {
  http::verb method = http::verb::get;
  std::string method_text = "GET";
  std::string scheme;  // "http" or "https"
  std::string host;    // name or IP literal, without brackets
  std::string port;    // decimal; empty means the scheme's default
  std::string target;  // origin-form: path and query
  http::fields headers;
  std::shared_ptr<BodyReader> body;              // null: no body
  std::optional<std::uint64_t> content_length;   // absent with a body: sent chunked
  ContextPtr context;                            // cancels the exchange when it ends
};

struct IncomingResponse {
  unsigned status = 0;
  int version = 11;
  http::fields headers;
  std::shared_ptr<BodyReader> body;  // never null; close() releases the connection
  std::optional<std::uint64_t> content_length;
};

// Called for each interim (1xx) response before the final one.
using InterimHook = std::function<Task<errs::Error>(unsigned status, const http::fields& fields)>;

class Transport {
 public:
  virtual ~Transport() = default;
  // The request's headers are taken into the message sent (not copied);
  // the rest of the request is left as it was.
  virtual Task<errs::Result<IncomingResponse>> round_trip(OutgoingRequest& request, InterimHook interim = {}) = 0;
};

}  // namespace nethttp
