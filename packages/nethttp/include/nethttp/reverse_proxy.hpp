// The reverse-proxy core: takes a server-side Request, hands a rewritten copy
// to a Transport and streams the answer back, flushing every chunk. Hooks
// decide where the request goes, what may come back and how failures read.
// Memory stays bounded: one fixed buffer per direction, no whole bodies.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "errs/errs.hpp"
#include "nethttp/client.hpp"
#include "nethttp/http.hpp"

namespace nethttp {

// Thrown by a handler once the response header is out and the body cannot
// be completed: the server then drops the connection instead of ending the
// body normally, so the client sees a broken transfer, not a short one.
class AbortResponse : public std::exception {
 public:
  explicit AbortResponse(errs::Error cause) : cause_(std::move(cause)) {}
  const char* what() const noexcept override { return cause_.text().c_str(); }
  const errs::Error& cause() const { return cause_; }

 private:
  errs::Error cause_;
};

// Removes the hop-by-hop headers: Connection and every header it names,
// Keep-Alive, Proxy-*, TE, Trailer, Transfer-Encoding and Upgrade.
void remove_hop_by_hop(http::fields& headers);

// The query passed on upstream: unchanged, unless it holds a ";" or a
// malformed percent escape; then it is rebuilt from the name=value pairs
// that parse, re-encoded and sorted by name (the rest is dropped).
std::string clean_query(std::string_view raw_query);
// Query-component escaping ("+" for space) and its inverse.
std::string query_escape(std::string_view text);
std::optional<std::string> query_unescape(std::string_view text);

// One request on its way through the proxy.
struct ProxyRequest {
  Request& in;
  // On entry: method, target (path as written plus the cleaned query), the
  // inbound headers (moved here from `in`) without hop-by-hop ones, body and length, and the
  // inbound context. The rewrite hook sets scheme, host and port and may
  // change everything else.
  OutgoingRequest out;
};

struct ReverseProxy {
  std::function<errs::Error(ProxyRequest&)> rewrite;
  std::shared_ptr<Transport> transport;
  // Sees every final response (hop-by-hop headers already gone) before
  // anything reaches the client; an error turns into the error hook.
  std::function<errs::Error(IncomingResponse&)> modify_response;
  // Sees every interim (1xx) response's headers before they are passed on.
  std::function<void(unsigned status, http::fields&)> modify_interim;
  // Answers a failure of the rewrite, the transport or modify_response.
  // Default: 502 with an empty body.
  std::function<Task<void>(Request&, ResponseWriter&, const errs::Error&)> error_handler;
  std::size_t buffer_size = 32 * 1024;

  // Proxies one request. Throws AbortResponse when the upstream body fails
  // after the header was sent.
  Task<void> serve(Request& in, ResponseWriter& w) const;
};

}  // namespace nethttp
