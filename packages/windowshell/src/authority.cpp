// The loopback port must serve the local origin and nothing else: the web
// engine reaches it as an http proxy, so a request for any other authority
// (or a tunnel) is something the page must not be able to reach, and a Host
// other than the reserved name (127.0.0.1:PORT, a rebinding name) is another
// page trying to use the port.
#include <boost/beast/core/string.hpp>

#include "internal.hpp"

namespace windowshell::detail {

namespace {

using nethttp::Request;
using nethttp::ResponseWriter;
using nethttp::Task;
namespace http = nethttp::http;

bool iequals(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }

nethttp::Task<void> refuse(ResponseWriter& w, bool close) {
  if (close) w.headers().set(http::field::connection, "close");
  co_await nethttp::reply(w, 403, "", "");
}

// The Host fields of a request: how many, and the first one's value.
struct Hosts {
  std::size_t count = 0;
  std::string_view first;
};
Hosts hosts_of(const http::fields& headers) {
  Hosts h;
  for (const auto& f : headers)
    if (f.name() == http::field::host && h.count++ == 0) h.first = f.value();
  return h;
}

// Accepts the request (rewritten to origin form) or says why not.
bool accept(Request& r) {
  if (r.method == http::verb::connect) return false;
  // One walk over the fields: every request passes here.
  const auto hosts = hosts_of(r.headers);
  switch (r.form) {
    case nethttp::TargetForm::authority:
    case nethttp::TargetForm::asterisk:
      return false;
    case nethttp::TargetForm::origin: {
      // Exactly one Host, naming the local origin.
      if (hosts.count != 1 || !is_local_authority(hosts.first)) return false;
      break;
    }
    case nethttp::TargetForm::absolute: {
      constexpr std::string_view scheme = "http://";
      if (r.target.size() < scheme.size() || !iequals(std::string_view(r.target).substr(0, scheme.size()), scheme))
        return false;
      if (!is_local_authority(r.authority)) return false;
      // From here on the request looks as if it had come in origin form; the
      // target's authority overrides any Host header.
      r.form = nethttp::TargetForm::origin;
      r.target = r.has_query ? r.raw_path + "?" + r.raw_query : r.raw_path;
      break;
    }
  }
  r.authority = kLocalHost;
  // Nearly every request names the origin exactly so: nothing to rewrite.
  if (hosts.count != 1 || hosts.first != kLocalHost) {
    r.headers.erase(http::field::host);
    r.headers.set(http::field::host, kLocalHost);
  }
  return true;
}

// Not a coroutine: an accepted request is the next handler's task itself,
// with no frame of its own around it. `next` outlives the task: it lives in
// the server's handler, which the server keeps while any exchange runs.
Task<void> guard(const nethttp::Handler& next, Request& r, ResponseWriter& w) {
  if (!accept(r)) return refuse(w, r.method == http::verb::connect);
  return next(r, w);
}

}  // namespace

bool is_local_authority(std::string_view authority) {
  const std::string_view host = kLocalHost;
  if (authority.size() < host.size() || !iequals(authority.substr(0, host.size()), host)) return false;
  const auto port = authority.substr(host.size());
  // The origin has no port; ":80" is the same origin written out.
  return port.empty() || port == ":80";
}

nethttp::Middleware authority_guard() {
  return [](nethttp::Handler next) -> nethttp::Handler {
    return [next = std::move(next)](Request& r, ResponseWriter& w) { return guard(next, r, w); };
  };
}

}  // namespace windowshell::detail
