/*
 * Implements the in-memory test doubles and request helpers. FakeService answers from its public
 * fields and fails store-backed calls with store_error. FakeTransport records each outgoing
 * request and answers from its script, or waits for the request's context to end. The helpers add
 * the desktop header, parse envelopes and pull the preview document out of a served page.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktophost/preview.hpp"
#include "fakes.hpp"

namespace desktophost::testing {

errs::Result<std::string> FakeService::read_server() {
  if (store_error) return store_error;
  return resolve_configured_server(server);
}

// store_error is checked before change_error. Both addresses go through the optional mapping
// before they are compared. A change that maps to the current server is neither counted nor
// logged, but server is still overwritten. saved_as, when set, replaces the reported address.
errs::Result<std::string> FakeService::change_server(const std::string& address) {
  if (store_error) return store_error;
  if (change_error) return change_error;
  const std::string target = resolve_configured_server(address);
  const bool changed = target != resolve_configured_server(server);
  server = target;
  if (changed) {
    ++changes;
    // New entries go to the front with id equal to the new length, so logs stay newest first. With
    // two entries, the next one gets id 3.
    logs.insert(logs.begin(), OpLog{static_cast<std::int64_t>(logs.size() + 1), "server.change",
                                    "服务器地址已更新，请重新登录", "2026-03-05 14:07:09"});
  }
  return saved_as ? *saved_as : target;
}

std::string FakeService::resolve_configured_server(const std::string& address) {
  return resolve ? resolve(address) : address;
}

errs::Error FakeService::add_log(const std::string& action, const std::string& detail) {
  if (store_error) return store_error;
  logs.insert(logs.begin(), OpLog{static_cast<std::int64_t>(logs.size() + 1), action, detail, "2026-03-05 14:07:09"});
  return {};
}

// The limit is recorded before the error check, so tests can read it even when the store fails.
errs::Result<std::vector<OpLog>> FakeService::list_logs(int limit) {
  list_limit = limit;
  if (store_error) return store_error;
  return logs;
}

errs::Result<std::vector<SerialPort>> FakeService::list_serial_ports() { return ports; }

namespace {

// Wraps a string body and sets the caller's flag on close, so tests can see that the endpoint
// closed the response body. The flag is a reference, so its owner must outlive the body.
class TrackedBody final : public nethttp::BodyReader {
 public:
  TrackedBody(std::string data, bool& closed) : inner_(std::move(data)), closed_(closed) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(nethttp::asio::mutable_buffer b) override {
    co_return co_await inner_.read_some(b);
  }
  errs::Error close() override {
    closed_ = true;
    return inner_.close();
  }

 private:
  nethttp::StringBody inner_;
  bool& closed_;
};

}  // namespace

nethttp::Task<errs::Result<nethttp::IncomingResponse>> FakeTransport::round_trip(nethttp::OutgoingRequest& request,
                                                                                 nethttp::InterimHook) {
  // Keeping the context would keep its deadline timer pending.
  seen.push_back(request);
  seen.back().context.reset();
  // Read from the live request, because the stored copy's context was just dropped.
  had_deadline.push_back(request.context && request.context->deadline().has_value());
  // In hang mode the round trip polls every 5 ms until the context ends. It then keeps the
  // context's error, so tests can tell cancellation from a deadline.
  if (hang) {
    auto ex = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer t(ex);
    while (request.context && !request.context->done()) {
      t.expires_after(std::chrono::milliseconds(5));
      co_await t.async_wait(boost::asio::use_awaitable);
    }
    context_error = request.context ? request.context->err() : errs::Error("no context");
    co_return errs::Error("fake: round trip abandoned");
  }
  if (!answer) co_return errs::Error("fake: connection refused");
  nethttp::IncomingResponse res;
  res.status = answer->status;
  res.headers.set(nethttp::http::field::content_type, answer->content_type);
  res.body = std::make_shared<TrackedBody>(answer->body, body_closed);
  res.content_length = answer->body.size();
  co_return res;
}

std::map<std::string, std::string> desktop_headers(std::map<std::string, std::string> extra) {
  extra.emplace("X-Desktop-Request", "1");
  return extra;
}

nethttp::testkit::Recorded call(const nethttp::Handler& handler, const std::string& method, const std::string& target,
                                const std::string& body, std::map<std::string, std::string> extra) {
  auto req = nethttp::testkit::make_request(method, target, desktop_headers(std::move(extra)), body);
  return nethttp::testkit::serve(handler, std::move(req));
}

// Parsing without exceptions gives a discarded value for a non-JSON body, which fails is_object
// checks instead of throwing.
nlohmann::json envelope(const nethttp::testkit::Recorded& rec) {
  return nlohmann::json::parse(rec.body, nullptr, false);
}

// Takes the text between Object.freeze( and the next ),writable:false after it as the document
// JSON. A failed parse is handed to decode_document as a discarded value.
errs::Result<desktoppreview::Document> page_document(const std::string& page) {
  const std::string open = "Object.freeze(";
  const auto a = page.find(open);
  const auto b = page.find("),writable:false", a);
  if (a == std::string::npos || b == std::string::npos) return errs::Error("no document in page");
  const auto json = Json::parse(page.substr(a + open.size(), b - a - open.size()), nullptr, false);
  desktoppreview::Document d;
  if (auto e = decode_document(json, d); e) return e;
  return d;
}

}  // namespace desktophost::testing
