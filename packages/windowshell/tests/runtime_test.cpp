/*
 * Tests the runtime script and event stream that build_chain puts in front of the host's assets.
 * Both modes serve runtime_script(mode) at kRuntimePath with Cache-Control: no-store. In browser
 * mode, a ScriptHub holds scripts pushed while no stream is open and sends them as exec events
 * when a page opens the server-sent event stream at kEventsPath. After that, each new push goes at
 * once to every open stream. Paths the runtime does not claim fall through to the assets handler.
 * A last test runs the script under Node.js to check how it behaves in a page.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "internal.hpp"
#include "nethttp/testing.hpp"
#include "support.hpp"

using namespace nethttp;
using windowshell::detail::build_chain;
using windowshell::detail::Mode;
using windowshell::detail::ScriptHub;

namespace {

windowshell::AppOptions asset_options() {
  windowshell::AppOptions options;
  // Answers with the request path, so a test can tell that the assets handler served the request.
  options.assets = [](Request& r, ResponseWriter& w) -> Task<void> {
    const std::string text = "asset:" + r.path;
    co_await reply(w, 200, "text/plain", text);
  };
  return options;
}

}  // namespace

TEST(Runtime, ScriptIsServedInBothModes) {
  for (auto mode : {Mode::browser, Mode::webkit}) {
    testkit::LiveServer srv(build_chain(mode, asset_options(), std::make_shared<ScriptHub>()));
    auto res = testkit::fetch(srv.port(), "GET", windowshell::kRuntimePath);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 200u);
    EXPECT_EQ(res->headers[http::field::content_type], "text/javascript; charset=utf-8");
    EXPECT_EQ(res->headers[http::field::cache_control], "no-store");
    // The body must equal runtime_script(mode) exactly. The webkit script talks through
    // messageHandlers, while the browser one opens an EventSource on the events path.
    EXPECT_EQ(res->body, windowshell::detail::runtime_script(mode));
    if (mode == Mode::webkit) {
      EXPECT_NE(res->body.find("messageHandlers"), std::string::npos);
      EXPECT_NE(res->body.find("corvaneRuntime"), std::string::npos);
    } else {
      EXPECT_NE(res->body.find("new EventSource(\"/corvane-runtime/events\")"), std::string::npos);
    }

    // HEAD is answered like GET. Other methods on this path get 405 instead of reaching the
    // assets.
    auto head = testkit::fetch(srv.port(), "HEAD", windowshell::kRuntimePath);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->status, 200u);
    auto post = testkit::fetch(srv.port(), "POST", windowshell::kRuntimePath);
    ASSERT_TRUE(post.ok());
    EXPECT_EQ(post->status, 405u);
    // Everything else belongs to the host's assets.
    auto other = testkit::fetch(srv.port(), "GET", "/corvane-runtime/other.js");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->body, "asset:/corvane-runtime/other.js");
  }
}

TEST(Runtime, NoAssetsMeansNotFound) {
  // Without an assets handler, every path the runtime does not claim answers 404.
  testkit::LiveServer srv(build_chain(Mode::browser, {}, std::make_shared<ScriptHub>()));
  auto res = testkit::fetch(srv.port(), "GET", "/index.html");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 404u);
}

TEST(Runtime, EventDataIsOneJsonLine) {
  // The script is sent as one JSON string on a single data line, so embedded newlines cannot split
  // it into several SSE fields. Quotes and control characters are escaped, the multi-byte bytes
  // pass through unchanged, and the blank line ends the event.
  const auto ev = windowshell::detail::exec_event("a\nb\r\n\"c\" \xe4\xb8\xad");
  EXPECT_EQ(ev, "event: exec\ndata: \"a\\nb\\r\\n\\\"c\\\" \xe4\xb8\xad\"\n\n");
}

TEST(Runtime, HeldBackScriptsArriveInOrderOnceTheStreamOpens) {
  auto hub = std::make_shared<ScriptHub>();
  testkit::LiveServer srv(build_chain(Mode::browser, asset_options(), hub), {}, 2);
  // With no stream open yet, pushes are held and counted by held().
  hub->push("first()");
  hub->push("second(\"two\")\nthird()");
  hub->push("window.__t = '中文'");
  EXPECT_EQ(hub->held(), 3u);

  // Opening the stream flushes the held scripts in push order and empties the hold.
  wstest::EventStream stream(srv.port(), "http://corvane.localhost/corvane-runtime/events");
  EXPECT_EQ(stream.status(), 200u);
  EXPECT_EQ(stream.content_type(), "text/event-stream; charset=utf-8");
  auto got = stream.read_exec(3);
  ASSERT_TRUE(got.ok()) << got.error().text();
  // Each exec payload arrives whole, including the one that spans two lines.
  EXPECT_EQ(*got, (std::vector<std::string>{"first()", "second(\"two\")\nthird()", "window.__t = '中文'"}));
  EXPECT_EQ(hub->held(), 0u);

  // Once the page is ready, scripts go out at once.
  hub->push("fourth()");
  hub->push("fifth()");
  got = stream.read_exec(2);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, (std::vector<std::string>{"fourth()", "fifth()"}));

  // Other requests are served while the stream stays open.
  auto other = testkit::fetch(srv.port(), "GET", "/x");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->body, "asset:/x");

  // The page goes away (a reload): scripts are held again until it is back.
  stream.close();
  // streams() drops to zero only once the server sees the closed connection, so the test polls
  // before pushing.
  ASSERT_TRUE(wstest::eventually([&] { return hub->streams() == 0; }));
  hub->push("after reload()");
  // With no stream open, the push is held again rather than lost.
  EXPECT_EQ(hub->held(), 1u);
  // An origin-form path works here, as well as the absolute form used above.
  wstest::EventStream again(srv.port(), "/corvane-runtime/events");
  got = again.read_exec(1);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, std::vector<std::string>{"after reload()"});
}

TEST(Runtime, EveryOpenStreamGetsTheScript) {
  auto hub = std::make_shared<ScriptHub>();
  testkit::LiveServer srv(build_chain(Mode::browser, asset_options(), hub), {}, 2);
  wstest::EventStream a(srv.port(), "/corvane-runtime/events");
  wstest::EventStream b(srv.port(), "/corvane-runtime/events");
  // Waits until the hub has registered both streams; a push before that would be held instead of
  // sent to both.
  ASSERT_TRUE(wstest::eventually([&] { return hub->streams() == 2; }));
  hub->push("both()");
  // Each stream receives its own copy of the same script.
  for (auto* s : {&a, &b}) {
    auto got = s->read_exec(1);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, std::vector<std::string>{"both()"});
  }
}

TEST(Runtime, StreamOnlyInBrowserModeAndOnlyForGet) {
  {
    testkit::LiveServer srv(build_chain(Mode::webkit, asset_options(), std::make_shared<ScriptHub>()));
    // In webkit mode the events path is not claimed and falls through to the assets.
    auto res = testkit::fetch(srv.port(), "GET", windowshell::detail::kEventsPath);
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->body, "asset:/corvane-runtime/events");
  }
  testkit::LiveServer srv(build_chain(Mode::browser, asset_options(), std::make_shared<ScriptHub>()));
  auto res = testkit::fetch(srv.port(), "POST", windowshell::detail::kEventsPath);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 405u);
  // The events endpoint sits behind the authority guard, so a loopback Host gets 403.
  auto refused = testkit::fetch(srv.port(), "GET", windowshell::detail::kEventsPath, {{"Host", "127.0.0.1"}});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403u);
}

// Runs the runtime script in Node.js against a stand-in page, when Node is there.
TEST(Runtime, ScriptBehavesInAPage) {
  // std::system returns non-zero when node is missing, and the test is then skipped rather than
  // failed.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const auto dir = wstest::temp_dir();
  for (auto mode : {Mode::browser, Mode::webkit}) {
    const std::string runtime = dir + "/runtime.js";
    std::ofstream(runtime) << windowshell::detail::runtime_script(mode);
    const std::string harness = dir + "/harness.js";
    // The harness fakes EventSource and the webkit message handler, logs what the script does, and
    // loads the script twice to check that the second load does nothing. In browser mode it fires
    // an open event and exec events, including a throwing script and malformed JSON, then prints
    // the log as JSON on stderr.
    std::ofstream(harness) << R"JS(
const vm = require("vm");
const fs = require("fs");
const log = [];
globalThis.window = globalThis;
globalThis.__log = log;
const origError = console.error;
console.error = (...a) => log.push("error:" + a[0]);
class FakeEventSource {
  constructor(url) { this.url = url; this.listeners = {}; FakeEventSource.last = this; log.push("open:" + url); }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  fire(type, data) { for (const fn of this.listeners[type] || []) fn({ data }); }
}
globalThis.EventSource = FakeEventSource;
globalThis.webkit = { messageHandlers: { corvaneRuntime: { postMessage: (m) => log.push("posted:" + m) } } };
const code = fs.readFileSync(process.argv[2], "utf8");
vm.runInThisContext(code);
vm.runInThisContext(code); // a second load does nothing
if (window.__corvaneRuntime.mode === "browser") {
  const es = FakeEventSource.last;
  es.fire("open");
  es.fire("exec", JSON.stringify("var __g = 1; __log.push('one')"));
  es.fire("exec", JSON.stringify("__log.push('two:' + __g)"));
  es.fire("exec", JSON.stringify("throw new Error('boom')"));
  es.fire("exec", "{not json");
  es.fire("exec", JSON.stringify("__log.push('three')"));
}
log.push("ready:" + window.__corvaneRuntime.ready);
origError(JSON.stringify(log));
)JS";
    const std::string out = dir + "/out.txt";
    // stderr goes to out, where the harness prints its log through the saved console.error.
    const std::string cmd = "node " + harness + " " + runtime + " 2>" + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (mode == Mode::browser) {
      // Scripts share globals across exec events. A throwing script or a malformed event only logs
      // an error, and later scripts still run; ready is true at the end.
      EXPECT_EQ(text,
                "[\"open:/corvane-runtime/events\",\"one\",\"two:1\",\"error:[corvane-runtime] script failed:\","
                "\"error:[corvane-runtime] bad event:\",\"three\",\"ready:true\"]\n");
    } else {
      // In webkit mode the script posts ready once and opens no stream, even after being loaded
      // twice.
      EXPECT_EQ(text, "[\"posted:ready\",\"ready:true\"]\n");
    }
  }
}
