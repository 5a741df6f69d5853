#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "internal.hpp"
#include "nethttp/server.hpp"
#include "nethttp/threads.hpp"

namespace windowshell {

namespace detail {

namespace asio = boost::asio;

void raise_open_file_limit() {
  // The common desktop soft limit (1024) is far below the hard one; a busy
  // page and its upstream connections should not run out first.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const auto soft = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    errs::log::warn("windowshell: could not raise the open-file limit from " + std::to_string(soft));
  else
    errs::log::debug("windowshell: open-file limit raised from " + std::to_string(soft) + " to " +
                     std::to_string(limit.rlim_max));
}

namespace {
// How long stopping waits for handlers to wind down once their connections
// are closed, before the rest is cut off.
constexpr auto kDrainTime = std::chrono::seconds(2);
}  // namespace

std::vector<asio::io_context*> raw(const nethttp::IoContexts& ios) {
  std::vector<asio::io_context*> out;
  for (const auto& io : ios) out.push_back(io.get());
  return out;
}

struct ShellBase::Serving {
  Serving(const std::vector<asio::io_context*>& ios, nethttp::Handler handler) : server(ios, std::move(handler)) {}
  nethttp::Server server;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;  // threads still inside io.run()
  std::atomic<unsigned short> port{0};
  bool started = false;
  bool stopped = false;
};

ShellBase::ShellBase(Env env, AppOptions options)
    : ios_(nethttp::make_io_contexts(env.io_threads ? env.io_threads : nethttp::default_io_threads())),
      env_(std::move(env)),
      options_(std::move(options)),
      hub_(std::make_shared<ScriptHub>()) {
  serving_ = std::make_unique<Serving>(raw(ios_), build_chain(env_.mode, options_, hub_));
}

ShellBase::~ShellBase() {
  stop_serving();
  serving_.reset();
  // Handlers left pending on one thread's context may hold the server, whose
  // acceptor lives on the first: all go before any context does.
  nethttp::shutdown_io_contexts(ios_);
}

unsigned short ShellBase::port() const { return serving_->port.load(); }

errs::Error ShellBase::open_url(const std::string& url) { return open_url_with(env_.open_url_log, url); }

errs::Error ShellBase::start_serving() {
  auto& s = *serving_;
  if (s.started) return errs::Error("windowshell: already running");
  auto ep = s.server.listen(env_.listen_host, env_.listen_port);
  if (!ep) return errs::wrap("windowshell: ", ep.error());
  s.started = true;
  s.server.start();
  for (auto& io : ios_) s.work.push_back(asio::make_work_guard(*io));
  s.running = static_cast<int>(ios_.size());
  for (auto& context : ios_)
    s.threads.emplace_back([&s, &io = *context] {
      for (;;) {
        try {
          io.run();
          break;
        } catch (const std::exception& e) {
          // A handler's stray exception must not take the server down.
          errs::log::error(std::string("windowshell: I/O thread caught an exception: ") + e.what());
        } catch (...) {
          errs::log::error("windowshell: I/O thread caught an unknown exception");
        }
      }
      std::lock_guard lock(s.mu);
      --s.running;
      s.idle.notify_all();
    });
  const auto addr = ep->address();
  const std::string host = addr.is_v6() ? "[" + addr.to_string() + "]" : addr.to_string();
  std::printf("corvane: ready http://%s:%u\n", host.c_str(), static_cast<unsigned>(ep->port()));
  std::fflush(stdout);
  s.port = ep->port();
  return {};
}

void ShellBase::stop_serving() {
  auto& s = *serving_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  // The server closes its sockets on the I/O threads, so they keep running
  // until that is done and the handlers have seen it, within limits.
  s.server.stop();
  hub_->close_all();
  s.work.clear();
  {
    std::unique_lock lock(s.mu);
    s.idle.wait_for(lock, kDrainTime, [&s] { return s.running == 0; });
  }
  for (auto& io : ios_) io->stop();
  for (auto& t : s.threads)
    if (t.joinable()) t.join();
}

namespace {

class BrowserShell final : public ShellBase {
 public:
  using ShellBase::ShellBase;

  errs::Error create_window(WindowOptions options) override {
    // Nothing to show: an external browser opens the origin itself.
    window_ = std::move(options);
    return {};
  }

  errs::Error run() override {
    {
      std::lock_guard lock(mu_);
      if (ran_) return errs::Error("windowshell: run called twice");
      ran_ = true;
    }
    asio::signal_set signals(io(), SIGINT, SIGTERM);
    signals.async_wait([this](const boost::system::error_code& ec, int) {
      if (!ec) quit();
    });
    if (auto e = start_serving(); e) return e;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return quit_; });
    }
    asio::post(io(), [&signals] { signals.cancel(); });
    stop_serving();
    return {};
  }

  nethttp::Task<errs::Result<std::string>> save_file_dialog(SaveDialogOptions options) override {
    co_return resolve_save_target(env_.save, options.default_filename);
  }

  void exec_js(std::string script) override { hub_->push(std::move(script)); }

  void quit() override {
    std::lock_guard lock(mu_);
    quit_ = true;
    cv_.notify_all();
  }

 private:
  std::optional<WindowOptions> window_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ran_ = false;
  bool quit_ = false;
};

}  // namespace

errs::Result<std::unique_ptr<Application>> create_browser(Env env, AppOptions options) {
  return std::unique_ptr<Application>(std::make_unique<BrowserShell>(std::move(env), std::move(options)));
}

}  // namespace detail

errs::Result<std::unique_ptr<Application>> Application::create(AppOptions options) {
#ifdef CORVANE_HAVE_WEBKIT
  constexpr bool have_webkit = true;
#else
  constexpr bool have_webkit = false;
#endif
  auto env = detail::read_env([](const char* name) { return std::getenv(name); }, have_webkit);
  if (!env) return env.error();
  errs::log::set_level(env->log_level);
  detail::raise_open_file_limit();
#ifdef CORVANE_HAVE_WEBKIT
  if (env->mode == detail::Mode::webkit) return detail::create_webkit(std::move(env.value()), std::move(options));
#endif
  return detail::create_browser(std::move(env.value()), std::move(options));
}

}  // namespace windowshell
