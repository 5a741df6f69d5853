// Smoke test of the WebKitGTK window, run under Xvfb by scripts/smoke-webkit.sh.
// A tiny application serves a static page that imports the runtime script;
// scripts given before the window exists must run once the runtime has
// announced itself, in order, and report back over the local origin. Then a
// script given after ready runs at once, the save dialog is opened and
// answered with the keyboard (cancel, then accept), the page reloads and a
// script given before its runtime announced itself again must run in the
// reloaded page, a screenshot is taken and the window is closed by SIGTERM.
//
// Usage: windowshell_webkit_smoke SCREENSHOT.png      exit status 0 when every check passed.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "windowshell/shell.hpp"

namespace {

using namespace nethttp;

std::mutex mu;
std::vector<std::string> failures;
std::atomic<bool> reported{false}, after_ready{false}, cancelled_ok{false}, accepted_ok{false}, reloaded_ok{false},
    shot_ok{false}, geolocation_ok{false};
std::atomic<int> page_loads{0}, runtime_loads{0};
windowshell::Application* app = nullptr;
std::string screenshot;
std::string save_dir;

void fail(const std::string& what) {
  std::lock_guard lock(mu);
  std::fprintf(stderr, "smoke: FAIL %s\n", what.c_str());
  failures.push_back(what);
}

void note(const std::string& what) { std::fprintf(stderr, "smoke: %s\n", what.c_str()); }

int run_command(const std::string& cmd) {
  note("run: " + cmd);
  return std::system(cmd.c_str());
}

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Corvane smoke</title>
<style>
  body { font: 28px sans-serif; margin: 48px; color: #1f2d3d; }
  #state { color: #67C23A; }
</style></head>
<body>
<h1>Corvane WebKit smoke</h1>
<p>Local origin: <b id="origin"></b></p>
<p id="state">loading the runtime…</p>
<script type="module">
  window.__order = [];
  document.getElementById("origin").textContent = location.origin;
  import("/corvane-runtime/runtime.js").then(
    () => { document.getElementById("state").textContent = "runtime loaded"; },
    (e) => { document.getElementById("state").textContent = "runtime failed: " + e; });
</script>
</body></html>
)HTML";

// Scripts handed to the shell before the window exists.
constexpr const char* kFirst = "window.__order.push(1);";
constexpr const char* kSecond = R"JS(window.__order.push(2);
document.getElementById("state").textContent = "held-back scripts ran";
fetch("/smoke/report", {
  method: "POST",
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify({
    order: window.__order,
    cookie: document.cookie,
    secure: window.isSecureContext,
    uuid: typeof crypto.randomUUID === "function",
    origin: location.origin,
    mode: window.__corvaneRuntime && window.__corvaneRuntime.mode,
  }),
});)JS";
// The position first: the shell grants the local page's request, so the answer is a position
// or "unavailable" (no location service under Xvfb), never "permission denied" (code 1).
constexpr const char* kAfterReady = R"JS(new Promise((done) => navigator.geolocation
    ? navigator.geolocation.getCurrentPosition(() => done(0), (e) => done(e.code), { timeout: 8000 })
    : done(-1))
  .then((code) => fetch("/smoke/geolocation?code=" + code, { method: "POST" }))
  .then(() => fetch("/smoke/after", { method: "POST" }))
  .then(() => fetch("/smoke/save?n=1", { method: "POST" }))
  .then(() => fetch("/smoke/save?n=2", { method: "POST" }))
  .then(() => { sessionStorage.setItem("smoke-loads", "1"); location.reload(); });)JS";
// Given while the reloaded page is on its way: held until its runtime announces itself.
constexpr const char* kAfterReload = R"JS(document.getElementById("state").textContent = "all checks sent";
fetch("/smoke/reloaded", {
  method: "POST",
  body: JSON.stringify({ loads: sessionStorage.getItem("smoke-loads"), order: window.__order, ready: window.__corvaneRuntime.ready }),
}).then(() => fetch("/smoke/done", { method: "POST" }));)JS";

constexpr const char* kTitle = "Corvane smoke \xc2\xb7 \xe7\xaa\x97\xe5\x8f\xa3";

// Presses a key in the save dialog once it is on screen. The dialog has no
// title of its own; it is the application's other visible window.
void answer_dialog(const std::string& key, const std::string& shot) {
  std::thread([key, shot] {
    const std::string find =
        "for i in $(seq 100); do "
        "for w in $(xdotool search --onlyvisible --class corvane-smoke 2>/dev/null); do "
        "if [ \"$(xdotool getwindowname $w)\" != '" + std::string(kTitle) + "' ]; then echo $w; exit 0; fi; "
        "done; sleep 0.1; done; exit 1";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    if (!shot.empty()) run_command("import -window root " + shot);
    const std::string cmd = "w=$(" + find + ") && xdotool windowfocus --sync $w && sleep 0.2 && xdotool key " + key;
    if (run_command(cmd) != 0) fail("xdotool could not answer the dialog");
  }).detach();
}

Task<void> handle(Request& r, ResponseWriter& w) {
  if (r.path == "/" && r.method == http::verb::get) {
    // A Secure cookie: the engine keeps it only because the shell drops the attribute.
    w.headers().insert(http::field::set_cookie, "smoke=ok; Path=/; Secure; SameSite=Lax");
    co_await reply(w, 200, "text/html; charset=utf-8", kPage);
    note("page load " + std::to_string(++page_loads));
    co_return;
  }
  if (r.path == "/smoke/report") {
    const std::string too_large = "smoke: report too large";
    auto body = co_await r.read_body(1 << 16, too_large);
    const std::string cookie_header(r.headers[http::field::cookie]);
    if (!body) {
      fail("report body: " + body.error().text());
    } else {
      note("report: " + *body + " (Cookie header: " + cookie_header + ")");
      auto j = nlohmann::json::parse(*body, nullptr, false);
      if (j.is_discarded()) fail("report is not JSON");
      else {
        if (j.value("order", nlohmann::json()) != nlohmann::json::array({1, 2})) fail("held-back scripts out of order");
        if (j.value("cookie", std::string()).find("smoke=ok") == std::string::npos) fail("cookie not kept by the engine");
        if (cookie_header.find("smoke=ok") == std::string::npos) fail("cookie not sent back");
        if (!j.value("secure", false)) fail("page is not a secure context");
        if (!j.value("uuid", false)) fail("crypto.randomUUID missing");
        if (j.value("origin", std::string()) != windowshell::kLocalOrigin) fail("unexpected origin");
        if (j.value("mode", std::string()) != "webkit") fail("runtime not in webkit mode");
      }
    }
    reported = true;
    app->exec_js(kAfterReady);
    co_await reply(w, 204, "", "");
    co_return;
  }
  if (r.path == "/smoke/after") {
    after_ready = true;
    note("script given after ready ran");
    co_await reply(w, 204, "", "");
    co_return;
  }
  if (r.path == "/smoke/save") {
    const bool accept = r.raw_query == "n=2";
    const std::string name = accept ? "smoke-accepted.txt" : "smoke-cancelled.txt";
    answer_dialog(accept ? "Return" : "Escape", accept ? "" : screenshot.substr(0, screenshot.size() - 4) + "-dialog.png");
    windowshell::SaveDialogOptions options;
    options.default_filename = name;
    auto result = co_await app->save_file_dialog(options);
    if (accept) {
      if (!result.ok()) fail("accepted dialog gave: " + result.error().text());
      else if (std::filesystem::path(*result).filename() != name) fail("accepted dialog gave path " + *result);
      else {
        note("dialog accepted: " + *result);
        accepted_ok = true;
      }
    } else {
      if (result.ok()) fail("cancelled dialog gave a path: " + *result);
      else if (result.error().text() != windowshell::kSaveDialogCancelled) fail("cancel gave: " + result.error().text());
      else {
        note("dialog cancelled");
        cancelled_ok = true;
      }
    }
    co_await reply(w, 204, "", "");
    co_return;
  }
  if (r.path == "/smoke/geolocation") {
    const std::string code = r.has_query ? r.raw_query : "";
    note("geolocation answer: " + code);
    if (code == "code=0" || code == "code=2" || code == "code=3") geolocation_ok = true;
    else fail("geolocation was not granted to the local page (" + code + ")");
    co_await reply(w, 204, "", "");
    co_return;
  }
  if (r.path == "/smoke/reloaded") {
    const std::string too_large = "smoke: report too large";
    auto body = co_await r.read_body(1 << 16, too_large);
    note("after reload: " + (body ? *body : body.error().text()));
    auto j = nlohmann::json::parse(body ? *body : std::string(), nullptr, false);
    if (j.is_discarded() || j.value("loads", std::string()) != "1" || j.value("order", nlohmann::json()) != nlohmann::json::array() ||
        !j.value("ready", false))
      fail("script after reload did not run in the reloaded page");
    else
      reloaded_ok = true;
    co_await reply(w, 204, "", "");
    co_return;
  }
  if (r.path == "/smoke/done") {
    co_await reply(w, 204, "", "");
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      shot_ok = run_command("import -window root " + screenshot) == 0;
      if (!shot_ok) fail("screenshot");
      ::kill(::getpid(), SIGTERM);  // closes the window like a desktop logout would
    }).detach();
    co_return;
  }
  co_await reply(w, 404, "", "");
}

// The router's place: sees every request first. When the reloaded page asks
// for the runtime script, that page is in place but its runtime has not
// announced itself yet: a script given now must wait for it.
nethttp::Middleware watch_runtime() {
  return [](Handler next) -> Handler {
    auto shared = std::make_shared<Handler>(std::move(next));
    return [shared](Request& r, ResponseWriter& w) -> Task<void> {
      if (r.path == windowshell::kRuntimePath && ++runtime_loads == 2) app->exec_js(kAfterReload);
      co_await (*shared)(r, w);
    };
  };
}

}  // namespace

int main(int argc, char** argv) {
  screenshot = argc > 1 ? argv[1] : "/tmp/corvane-webkit-smoke.png";
  ::setenv("CORVANE_SHELL", "webkit", 1);
  char data_dir[] = "/tmp/corvane-smoke-XXXXXX";
  if (!::mkdtemp(data_dir)) return 2;
  // The save dialog starts in the working directory.
  save_dir = std::string(data_dir) + "/saves";
  std::filesystem::create_directories(save_dir);
  std::filesystem::current_path(save_dir);

  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    std::fprintf(stderr, "smoke: FAIL timed out\n");
    std::_Exit(3);
  }).detach();

  windowshell::AppOptions options;
  options.name = "corvane-smoke";
  options.description = "Corvane smoke";
  options.webview_data_dir = std::string(data_dir) + "/webview";
  options.assets = handle;
  options.middleware = watch_runtime();
  auto created = windowshell::Application::create(std::move(options));
  if (!created) {
    std::fprintf(stderr, "smoke: FAIL %s\n", created.error().text().c_str());
    return 1;
  }
  app = created->get();
  app->exec_js(kFirst);
  app->exec_js(kSecond);

  windowshell::WindowOptions window;
  window.title = kTitle;
  window.width = 1600;
  window.height = 940;
  window.min_width = 960;
  window.min_height = 640;
  window.maximised = true;
  window.background = {245, 246, 248, 255};
  if (auto e = app->create_window(window); e) {
    std::fprintf(stderr, "smoke: FAIL %s\n", e.text().c_str());
    return 1;
  }
  if (auto e = app->run(); e) fail("run: " + e.text());
  created->reset();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(data_dir);

  if (!reported) fail("the page never reported (runtime ready message or held-back scripts missing)");
  if (!after_ready) fail("script given after ready did not run");
  if (!cancelled_ok) fail("save dialog cancel");
  if (!accepted_ok) fail("save dialog accept");
  if (!reloaded_ok) fail("reload");
  if (!geolocation_ok) fail("no geolocation answer from the page");
  if (page_loads != 2) fail("page loaded " + std::to_string(page_loads.load()) + " times, not twice");
  if (!shot_ok) fail("no screenshot");
  std::lock_guard lock(mu);
  if (!failures.empty()) return 1;
  std::fprintf(stderr, "smoke: OK (screenshot %s)\n", screenshot.c_str());
  return 0;
}
