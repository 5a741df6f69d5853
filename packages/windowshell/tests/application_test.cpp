/*
 * Tests run windowshell::Application in browser mode, end to end, with the environment set through
 * ScopedEnv. Running calls run() on a thread of its own, and the test then talks to the loopback
 * server with testkit::fetch and an event stream. The tests check the order of the chain (router,
 * then assets), that the shell itself serves the runtime script, that Host refusals never reach
 * the router, and that scripts wait until a page is there. They also check shutdown by quit and by
 * signal, errors from create and run, and that handler state is released before the I/O context
 * is. The global routed counter is shared by every request that reaches the router.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "internal.hpp"
#include "nethttp/testing.hpp"
#include "support.hpp"

using namespace nethttp;

namespace {

// Owns the app while run() blocks on a separate thread; result and returned are written by that
// thread and read only after join or through the atomic.
struct Running {
  std::unique_ptr<windowshell::Application> app;
  windowshell::detail::ShellBase* shell = nullptr;
  std::thread thread;
  errs::Error result;
  std::atomic<bool> returned{false};

  void start() {
    shell = dynamic_cast<windowshell::detail::ShellBase*>(app.get());
    ASSERT_NE(shell, nullptr);
    thread = std::thread([this] {
      result = app->run();
      returned = true;
    });
    // start_serving stores the port only after printing and flushing the ready line, so a nonzero
    // port means the output is complete; returned covers run() failing before that, such as a
    // listen error.
    ASSERT_TRUE(wstest::eventually([this] { return shell->port() != 0 || returned; }));
    ASSERT_FALSE(returned) << result.text();
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
  // Destroying a joinable std::thread terminates the process, so a failed assertion still has to
  // quit and join here.
  ~Running() {
    if (thread.joinable()) {
      shell->quit();
      thread.join();
    }
  }
};

// The host's router stand-in: answers /desktop/ itself, passes the rest on.
std::atomic<int> routed{0};
nethttp::Middleware router() {
  return [](Handler next) -> Handler {
    auto shared = std::make_shared<Handler>(std::move(next));
    return [shared](Request& r, ResponseWriter& w) -> Task<void> {
      ++routed;
      // rfind with position 0 only matches at the start, so this tests for the /desktop/ prefix.
      if (r.path.rfind("/desktop/", 0) == 0) {
        const std::string text = "desktop:" + r.path;
        co_await reply(w, 200, "text/plain", text);
        co_return;
      }
      co_await (*shared)(r, w);
    };
  };
}

windowshell::AppOptions options() {
  windowshell::AppOptions o;
  o.name = "corvane-test";
  o.description = "Test";
  o.assets = [](Request& r, ResponseWriter& w) -> Task<void> {
    const std::string text = "asset:" + r.path;
    co_await reply(w, 200, "text/plain", text);
  };
  o.middleware = router();
  return o;
}

}  // namespace

TEST(Application, BrowserModeServesTheChainAndStopsOnQuit) {
  wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_LISTEN", "127.0.0.1:0"}});
  auto app = windowshell::Application::create(options());
  ASSERT_TRUE(app.ok()) << app.error().text();
  Running run{std::move(*app)};
  windowshell::WindowOptions window;
  window.title = "Test";
  ASSERT_TRUE(run.app->create_window(window).ok());

  // Scripts given before any page is there wait for its runtime.
  run.app->exec_js("held(1)");
  run.app->exec_js("held(2)");

  testing::internal::CaptureStdout();
  run.start();
  const auto port = run.shell->port();
  const auto printed = testing::internal::GetCapturedStdout();
  // Port 0 lets the system pick a port, and the printed line must carry the port it actually
  // chose.
  EXPECT_EQ(printed, "corvane: ready http://127.0.0.1:" + std::to_string(port) + "\n");

  routed = 0;
  struct Case {
    std::string target;
    std::string body;
  };
  // The absolute-form target is routed by its path alone, and "/" falls through the router to
  // assets.
  for (const auto& c : {Case{"/desktop/info", "desktop:/desktop/info"}, Case{"/assets/app.js", "asset:/assets/app.js"},
                        Case{"http://corvane.localhost/desktop/x", "desktop:/desktop/x"}, Case{"/", "asset:/"}}) {
    auto res = testkit::fetch(port, "GET", c.target);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 200u) << c.target;
    EXPECT_EQ(res->body, c.body) << c.target;
  }
  // The runtime script comes from the shell, after the router had its look.
  auto script = testkit::fetch(port, "GET", windowshell::kRuntimePath);
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script->body, windowshell::detail::runtime_script(windowshell::detail::Mode::browser));
  // Five: the four cases plus the runtime script request, which also passes the router first.
  EXPECT_EQ(routed.load(), 5);
  // Refused requests never reach the router.
  auto refused = testkit::fetch(port, "GET", "/desktop/info", {{"Host", "127.0.0.1:" + std::to_string(port)}});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403u);
  EXPECT_EQ(routed.load(), 5);

  {
    wstest::EventStream stream(port, "/corvane-runtime/events");
    // The two held scripts arrive first, in the order they were given.
    auto got = stream.read_exec(2);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, (std::vector<std::string>{"held(1)", "held(2)"}));
    // From another thread, after the page is ready: delivered at once.
    std::thread([&] { run.app->exec_js("window.__corvaneNativePrint && window.__corvaneNativePrint(\"id-1\");"); }).join();
    got = stream.read_exec(1);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, std::vector<std::string>{"window.__corvaneNativePrint && window.__corvaneNativePrint(\"id-1\");"});
  }

  run.shell->quit();
  run.join();
  EXPECT_TRUE(run.result.ok()) << run.result.text();
  // The server is gone with run().
  EXPECT_FALSE(testkit::fetch(port, "GET", "/").ok());
  // ran_ stays set after run() returns, so the app cannot be run a second time.
  EXPECT_EQ(run.app->run().text(), "windowshell: run called twice");
}

TEST(Application, BrowserModeEndsOnSigterm) {
  for (int sig : {SIGTERM, SIGINT}) {
    // With CORVANE_LISTEN unset, the shell listens on its default address.
    wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_LISTEN", std::nullopt}});
    auto app = windowshell::Application::create(options());
    ASSERT_TRUE(app.ok()) << app.error().text();
    Running run{std::move(*app)};
    testing::internal::CaptureStdout();
    run.start();
    testing::internal::GetCapturedStdout();
    auto res = testkit::fetch(run.shell->port(), "GET", "/x");
    ASSERT_TRUE(res.ok());
    // BrowserShell::run sets up its signal_set before start_serving, so once the port is known the
    // signal is caught and turned into quit rather than ending the process.
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    run.join();
    EXPECT_TRUE(run.result.ok()) << run.result.text();
  }
}

TEST(Application, ListenFailureIsReturned) {
  // Take a port, then ask the shell for the same one.
  testkit::LiveServer other([](Request&, ResponseWriter& w) -> Task<void> { co_await reply(w, 200, "", ""); });
  wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_LISTEN", "127.0.0.1:" + std::to_string(other.port())}});
  auto app = windowshell::Application::create(options());
  ASSERT_TRUE(app.ok()) << app.error().text();
  // Called directly because run() returns as soon as listening fails, with no thread left to join.
  auto e = (*app)->run();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.text().rfind("windowshell: nethttp: listen 127.0.0.1:", 0), 0u) << e.text();
}

TEST(Application, BadEnvironmentIsAnError) {
  // The loopback check fails inside create, before any server exists.
  wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_LISTEN", "0.0.0.0:80"}});
  auto app = windowshell::Application::create(options());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().text(), "windowshell: CORVANE_LISTEN must be a loopback address, not \"0.0.0.0:80\"");
}

#if !CORVANE_HAVE_WEBKIT_BUILD
TEST(Application, WebkitNeedsTheWindowBuild) {
  wstest::ScopedEnv env({{"CORVANE_SHELL", "webkit"}, {"DISPLAY", std::nullopt}});
  EXPECT_FALSE(windowshell::Application::create(options()).ok());
}
#else
TEST(Application, WebkitWithoutDisplayIsAnError) {
  // With both display variables unset, gtk_init_check fails and create_webkit returns this error.
  wstest::ScopedEnv env({{"CORVANE_SHELL", "webkit"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  auto app = windowshell::Application::create(options());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().text(), "windowshell: cannot open the display for the window");
}
#endif

namespace {

// Tells whether an I/O context still exists: registered as one of its
// services, it is destroyed with the context.
class IoAlive : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  // Sets the flag when make_service registers the service on the context, and clears it when the
  // context destroys its services.
  IoAlive(asio::execution_context& ctx, std::shared_ptr<std::atomic<bool>> alive)
      : service(ctx), alive_(std::move(alive)) {
    *alive_ = true;
  }
  ~IoAlive() override { *alive_ = false; }
  void shutdown() override {}

 private:
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace

// What the application's handlers hold (an upstream connection pool, say)
// may own sockets of the shell's I/O context, so it must go first.
TEST(Application, HandlersAreReleasedBeforeTheIoContext) {
  wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_LISTEN", "127.0.0.1:0"}});
  auto io_alive = std::make_shared<std::atomic<bool>>(false);
  auto verdict = std::make_shared<std::atomic<int>>(0);  // 1: released in time, 2: too late
  struct Holder {
    std::shared_ptr<std::atomic<bool>> io_alive;
    std::shared_ptr<std::atomic<int>> verdict;
    // Records whether the I/O context was still alive at the moment the handler state went away.
    ~Holder() { *verdict = *io_alive ? 1 : 2; }
  };
  auto o = options();
  // The middleware closure owns the holder, so the holder dies only when the last copy of that
  // closure is released.
  o.middleware = [holder = std::make_shared<Holder>(Holder{io_alive, verdict})](Handler next) { return next; };
  auto app = windowshell::Application::create(std::move(o));
  ASSERT_TRUE(app.ok()) << app.error().text();
  asio::make_service<IoAlive>((*app)->io(), io_alive);
  ASSERT_TRUE(io_alive->load());
  // Destroying the shell must release the handler chain first and the I/O context after it, so the
  // flag reads false and the verdict reads 1.
  app->reset();
  EXPECT_FALSE(io_alive->load());
  EXPECT_EQ(verdict->load(), 1);
}
