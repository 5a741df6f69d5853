// Pieces of the proxy shared between its sources and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktoppreview/coordinator.hpp"
#include "desktopproxy/server_origin.hpp"
#include "errs/errs.hpp"
#include "nethttp/client.hpp"
#include "nethttp/http.hpp"

namespace desktopproxy {

inline constexpr std::string_view kLoginPath = "/api/auth-service/login";
inline constexpr std::string_view kRefreshPath = "/api/auth-service/saas-refresh";
inline constexpr std::string_view kServiceLoginPath = "/api/auth-service/service-login";
inline constexpr std::size_t kSessionBodyLimit = 65536;
inline constexpr std::size_t kPrepareBodyLimit = 16384;

bool is_auth_endpoint(std::string_view path);

// ---- media types ----

struct MediaType {
  std::string type;  // "type/subtype", lower case
  std::map<std::string, std::string> params;  // names lower case
};
// Parses a Content-Type style value: a type (with optional "/subtype") and
// ";"-separated name=value parameters (token or quoted string).
errs::Result<MediaType> parse_media_type(std::string_view text);

// ---- request target ----

// The request target is a plain origin-form path that cannot be read two ways.
bool valid_path(const nethttp::Request& r);

// ---- request bodies ----

// True when the request carries a body. A request that reports no length
// (or zero) is probed with one read; bytes found there are kept in front of
// the rest and the length is marked unknown, so the body streams upstream.
nethttp::Task<bool> probe_body(nethttp::Request& r);
// Whether probe_body would read: false when the request's framing already
// answers (nearly every request), so no probe need be awaited.
bool body_needs_probe(const nethttp::Request& r);

// The login body rewrite on bytes: one JSON object in, compact JSON out with
// the members sorted by name. Errors: "invalid JSON object".
errs::Result<std::string> rewrite_session_json(std::string_view body, std::string_view realm, std::string_view version,
                                             bool refresh);

// The whole step on a request: checks, bounded read, rewrite, new body and
// headers. Errors: "unsupported encoding", "unsupported content type",
// "missing JSON", "invalid JSON size", "invalid JSON object".
nethttp::Task<errs::Error> rewrite_session_body(nethttp::Request& r, std::string_view realm, std::string_view version);

// ---- preview ----

inline constexpr const char* kInvalidPreviewResponse = "desktopproxy: invalid preview response";

// The prepare answer, as read by the strict reader.
struct PrepareEnvelope {
  std::int64_t code = 0;
  bool success = false;
  std::string message;
  std::int64_t timestamp = 0;
  struct Data {
    std::string path;
    std::optional<std::string> expires_at;  // RFC 3339 text when present
  } data;
};

// The strict reader: objects and scalars only, at most 8 objects deep, no
// two member names equal ignoring case, one value and nothing after it;
// then decoded into the record (names matched ignoring case, unknown names
// refused, numbers must fit).
errs::Error strict_preview_json(std::string_view bytes, desktoppreview::Ticket& out);
errs::Error strict_preview_json(std::string_view bytes, PrepareEnvelope& out);

// One preview request's state. Finishing the operation happens exactly once:
// explicitly, by the body that took it over, or when the exchange is dropped.
class PreviewExchange {
 public:
  PreviewExchange(desktoppreview::Operation op, bool prepare, std::string cookie)
      : op_(std::move(op)), prepare_(prepare), cookie_(std::move(cookie)) {}
  ~PreviewExchange() { finish(); }
  PreviewExchange(const PreviewExchange&) = delete;
  PreviewExchange& operator=(const PreviewExchange&) = delete;

  const desktoppreview::Operation& op() const { return op_; }
  bool prepare() const { return prepare_; }
  const std::string& cookie() const { return cookie_; }

  // Finishes the operation unless that already happened or was handed on.
  void finish() {
    if (!settled_.exchange(true)) op_.finish_closed();
  }
  // A body now owns finishing (or a failed close means it must not happen).
  void settle() { settled_.store(true); }

  // Header adjustments after the allow-list copy.
  void rewrite(nethttp::http::fields& headers) const;

 private:
  desktoppreview::Operation op_;
  bool prepare_;
  std::string cookie_;  // media: the one preview cookie as name=value
  std::atomic<bool> settled_{false};
};

// Recognition (nullptr: not a preview request) or refusal (an error).
errs::Result<std::shared_ptr<PreviewExchange>> preview_request(const std::shared_ptr<desktoppreview::Coordinator>& owner,
                                                              std::string_view realm, nethttp::Request& r,
                                                              const ServerOrigin& origin,
                                                              const boost::asio::any_io_executor& timers);

// Wraps an upstream body: the operation is checked before and after each
// read, and the body is closed from another thread once the operation's
// context ends.
class PreviewBody final : public nethttp::BodyReader, public std::enable_shared_from_this<PreviewBody> {
 public:
  static std::shared_ptr<PreviewBody> make(std::shared_ptr<nethttp::BodyReader> body, desktoppreview::Operation op,
                                           bool finish, const boost::asio::any_io_executor& executor);
  ~PreviewBody() override;
  nethttp::Task<errs::Result<std::size_t>> read_some(boost::asio::mutable_buffer buffer) override;
  errs::Error close() override;

  struct Private;
  PreviewBody(Private, std::shared_ptr<nethttp::BodyReader> body, desktoppreview::Operation op, bool finish);

 private:
  std::shared_ptr<nethttp::BodyReader> body_;
  desktoppreview::Operation op_;
  bool finish_;
  std::mutex mu_;
  bool closed_ = false;
  errs::Error err_;
  nethttp::Registration registration_;
};

// The transport in front of the proxy's own for one preview exchange.
class PreviewTransport final : public nethttp::Transport {
 public:
  PreviewTransport(nethttp::Transport& base, std::shared_ptr<PreviewExchange> x, boost::asio::any_io_executor executor)
      : base_(base), x_(std::move(x)), executor_(std::move(executor)) {}
  nethttp::Task<errs::Result<nethttp::IncomingResponse>> round_trip(nethttp::OutgoingRequest& request,
                                                                    nethttp::InterimHook interim = {}) override;

 private:
  nethttp::Transport& base_;
  std::shared_ptr<PreviewExchange> x_;
  boost::asio::any_io_executor executor_;
};

}  // namespace desktopproxy
