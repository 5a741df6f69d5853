// The page-side runtime script, the browser mode's script stream and the
// request chain in front of the host's handlers.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "internal.hpp"

namespace windowshell::detail {

namespace {

using nethttp::Request;
using nethttp::ResponseWriter;
using nethttp::Task;
namespace asio = nethttp::asio;
namespace http = nethttp::http;

// Comment lines keep an idle stream from looking dead and find a client that
// went away without closing.
constexpr auto kKeepAlive = std::chrono::seconds(15);

// Kept small and in plain ES5 so that it loads as a classic script and as a
// module (the console imports it dynamically). `@MODE@` is replaced.
constexpr const char* kRuntimeTemplate = R"JS(// Corvane window shell runtime: tells the shell the page is ready for scripts
// and runs the scripts the shell sends.
(function () {
  "use strict";
  var w = window;
  if (w.__corvaneRuntime) return;
  var state = { mode: "@MODE@", ready: false };
  Object.defineProperty(w, "__corvaneRuntime", { value: state });

  function run(script) {
    try {
      (0, eval)(script); // global scope, like a script element
    } catch (err) {
      console.error("[corvane-runtime] script failed:", err);
    }
  }

  if (state.mode === "webkit") {
    var handlers = w.webkit && w.webkit.messageHandlers;
    var channel = handlers && handlers.@CHANNEL@;
    if (!channel) throw new Error("corvane-runtime: the window's message channel is missing");
    channel.postMessage("ready");
    state.ready = true;
  } else {
    // Every (re)connection of the stream announces the page; held-back
    // scripts then arrive as "exec" events, each a JSON string.
    var events = new EventSource("@EVENTS@");
    events.addEventListener("open", function () { state.ready = true; });
    events.addEventListener("error", function () { state.ready = false; });
    events.addEventListener("exec", function (e) {
      var script;
      try {
        script = JSON.parse(e.data);
      } catch (err) {
        console.error("[corvane-runtime] bad event:", err);
        return;
      }
      if (typeof script === "string") run(script);
    });
  }
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
    s.replace(pos, what.size(), with);
}

// Keeps one browser-mode script stream open until a write fails or the subscriber is closed. The
// subscriber's pending queue and closed flag are touched only on this coroutine's executor: push
// and close_all post there and cancel the timer to wake the loop.
Task<void> serve_events(ScriptHub& hub, Request& r, ResponseWriter& w) {
  if (r.method != http::verb::get) {
    w.headers().set(http::field::allow, "GET");
    co_await nethttp::reply(w, 405, "", "");
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto sub = std::make_shared<ScriptHub::Subscriber>(ex);
  // attach moves the held scripts into pending before the header is written, so they go out as the
  // stream's first events.
  hub.attach(sub);
  // Detach runs on every exit, including the destruction of a suspended coroutine, so the hub
  // stops posting to a finished stream.
  struct Detach {
    ScriptHub& hub;
    std::shared_ptr<ScriptHub::Subscriber> sub;
    ~Detach() { hub.detach(sub); }
  } detach{hub, sub};
  // The callback marks the subscriber closed and cancels the timer, so a loop waiting on it ends.
  auto done = r.context->on_done(ex, [sub] {
    sub->closed = true;
    sub->wake.cancel();
  });

  w.headers().set(http::field::content_type, "text/event-stream; charset=utf-8");
  w.headers().set(http::field::cache_control, "no-store");
  w.write_header(200);
  // Tells EventSource to reconnect one second after the stream drops.
  const std::string hello = "retry: 1000\n\n";
  auto err = co_await w.write(hello);
  while (!err && !sub->closed) {
    if (!sub->pending.empty()) {
      // Everything queued goes out in one write, in push order.
      std::string batch;
      while (!sub->pending.empty()) {
        batch += exec_event(sub->pending.front());
        sub->pending.pop_front();
      }
      err = co_await w.write(batch);
      continue;
    }
    // A push, close or done cancels the wait early. Only a full 15-second timeout with nothing
    // queued writes the comment line, and a failed write there ends the loop.
    sub->wake.expires_after(kKeepAlive);
    auto [ec] = co_await sub->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!ec && !sub->closed && sub->pending.empty()) {
      const std::string ping = ": keep-alive\n\n";
      err = co_await w.write(ping);
    }
  }
}

// Built once per chain and shared read-only by every request; the runtime script is rendered once
// here.
struct ShellAssets {
  Mode mode;
  std::shared_ptr<ScriptHub> hub;
  nethttp::Handler next;
  std::string script;
};

Task<void> serve_shell(std::shared_ptr<const ShellAssets> s, Request& r, ResponseWriter& w) {
  if (r.path == kRuntimePath) {
    if (r.method != http::verb::get && r.method != http::verb::head) {
      w.headers().set(http::field::allow, "GET, HEAD");
      co_await nethttp::reply(w, 405, "", "");
      co_return;
    }
    w.headers().set(http::field::cache_control, "no-store");
    co_await nethttp::reply(w, 200, "text/javascript; charset=utf-8", s->script);
    co_return;
  }
  // The events path exists only in browser mode with a hub; in webkit mode it falls through to
  // next.
  if (s->mode == Mode::browser && s->hub && r.path == kEventsPath) {
    co_await serve_events(*s->hub, r, w);
    co_return;
  }
  if (s->next) {
    co_await s->next(r, w);
    co_return;
  }
  // Reached when AppOptions.assets is empty.
  co_await nethttp::reply(w, 404, "", "");
}

}  // namespace

std::string runtime_script(Mode mode) {
  std::string s = kRuntimeTemplate;
  replace_all(s, "@MODE@", mode == Mode::webkit ? "webkit" : "browser");
  replace_all(s, "@CHANNEL@", kMessageChannel);
  replace_all(s, "@EVENTS@", kEventsPath);
  return s;
}

// JSON encoding escapes line breaks, so the script fits on one data line. Invalid UTF-8 is
// replaced rather than thrown on.
std::string exec_event(std::string_view script) {
  const nlohmann::json text = std::string(script);
  return "event: exec\ndata: " + text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

// Under mu_, with no stream open, the script is held for the next attach. Otherwise each open
// stream gets the same shared copy posted to its executor, where posting keeps push order.
void ScriptHub::push(std::string script) {
  std::lock_guard lock(mu_);
  if (subs_.empty()) {
    held_.push_back(std::move(script));
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(script));
  for (const auto& sub : subs_)
    asio::post(sub->executor, [sub, shared] {
      // A closed stream drops the script.
      if (sub->closed) return;
      sub->pending.push_back(*shared);
      sub->wake.cancel();
    });
}

void ScriptHub::attach(const std::shared_ptr<Subscriber>& sub) {
  std::lock_guard lock(mu_);
  while (!held_.empty()) {
    sub->pending.push_back(std::move(held_.front()));
    held_.pop_front();
  }
  subs_.push_back(sub);
}

void ScriptHub::detach(const std::shared_ptr<Subscriber>& sub) {
  std::lock_guard lock(mu_);
  // Removal is by pointer identity, so a subscriber that is not registered is a no-op.
  std::erase(subs_, sub);
}

// closed is set on each subscriber's own executor, because it is touched only there.
void ScriptHub::close_all() {
  std::lock_guard lock(mu_);
  for (const auto& sub : subs_)
    asio::post(sub->executor, [sub] {
      sub->closed = true;
      sub->wake.cancel();
    });
}

std::size_t ScriptHub::held() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

std::size_t ScriptHub::streams() const {
  std::lock_guard lock(mu_);
  return subs_.size();
}

nethttp::Handler shell_assets(Mode mode, std::shared_ptr<ScriptHub> hub, nethttp::Handler next) {
  auto s = std::make_shared<const ShellAssets>(ShellAssets{mode, std::move(hub), std::move(next), runtime_script(mode)});
  return [s](Request& r, ResponseWriter& w) { return serve_shell(s, r, w); };
}

// Built inside out: the last wrapper applied sees a request first, giving guard, then cookies
// (webkit), then middleware, then shell assets, then assets. A middleware that returns an empty
// handler is ignored.
nethttp::Handler build_chain(Mode mode, const AppOptions& options, std::shared_ptr<ScriptHub> hub) {
  nethttp::Handler h = shell_assets(mode, std::move(hub), options.assets);
  if (options.middleware) {
    auto routed = options.middleware(h);
    if (routed) h = std::move(routed);
  }
  if (mode == Mode::webkit) h = insecure_cookies()(std::move(h));
  return authority_guard()(std::move(h));
}

}  // namespace windowshell::detail
