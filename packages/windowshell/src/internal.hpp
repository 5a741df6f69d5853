// Pieces of the window shell below its public interface, kept apart so that
// each can be tested on its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "errs/errs.hpp"
#include "errs/log.hpp"
#include "nethttp/http.hpp"
#include "nethttp/threads.hpp"
#include "windowshell/shell.hpp"

namespace windowshell::detail {

enum class Mode { webkit, browser };

// Path of the browser mode's script stream.
inline constexpr const char* kEventsPath = "/corvane-runtime/events";
// Name of the web view's message channel the runtime announces itself on.
inline constexpr const char* kMessageChannel = "corvaneRuntime";

// Where the browser mode's stand-in for the save dialog puts files.
struct SaveTarget {
  bool cancel = false;    // CORVANE_SAVE_TO=cancel
  std::string directory;  // otherwise
  bool create = false;    // the default download directory is made when missing
};

// More I/O threads than this only add wake-ups on a desktop.
inline constexpr std::size_t kMaxIoThreads = 64;

// The launch environment, read once.
struct Env {
  Mode mode = Mode::browser;
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 0;
  SaveTarget save;
  std::string open_url_log;  // empty: start xdg-open
  errs::log::level log_level = errs::log::level::info;  // CORVANE_LOG
  std::size_t io_threads = 0;  // CORVANE_IO_THREADS; 0 until read
};

using Getenv = std::function<const char*(const char*)>;

// Reads CORVANE_SHELL, CORVANE_LISTEN, CORVANE_SAVE_TO, CORVANE_OPEN_URL, CORVANE_LOG and CORVANE_IO_THREADS
// (and DISPLAY, WAYLAND_DISPLAY, HOME, XDG_CONFIG_HOME for their defaults).
errs::Result<Env> read_env(const Getenv& get, bool have_webkit);

// "127.0.0.1:8080" or "[::1]:0"; loopback addresses only.
errs::Error parse_listen(std::string_view text, std::string& host, unsigned short& port);

// Raises the soft open-file limit to the hard one (process start).
void raise_open_file_limit();

// The user's download directory: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
std::string default_download_dir(const Getenv& get);

// --- authority -------------------------------------------------------------

// True for "corvane.localhost" and "corvane.localhost:80", host in any case.
bool is_local_authority(std::string_view authority);

// Lets through only requests for the local origin and rewrites accepted
// absolute-form requests into origin form; refuses the rest with 403.
nethttp::Middleware authority_guard();

// --- permission requests -----------------------------------------------------

// What a page asks the web view for. `camera` is a video-only media request; one that
// also wants the microphone, like anything else, is `other`.
enum class PermissionKind { geolocation, camera, other };

// True when the page at `uri` is of the local origin: scheme http, the reserved host,
// no port but 80, no user information.
bool is_local_page(std::string_view uri);

// Geolocation and the camera are granted to the local origin's pages; all else is denied.
bool grant_permission(PermissionKind kind, std::string_view page_uri);

// --- cookies ---------------------------------------------------------------

// Drops the Secure attribute (with or without a value, any case) from one
// Set-Cookie value; the cookie's name and value and every other attribute stay.
std::string strip_secure_attribute(std::string_view set_cookie);

// Applies strip_secure_attribute to every Set-Cookie header before the
// response header leaves.
nethttp::Middleware insecure_cookies();

// --- page-side runtime -------------------------------------------------------

// The runtime script for the given mode.
std::string runtime_script(Mode mode);

// Browser mode: scripts held until a page's event stream is open, then
// delivered to every open stream in the order given.
class ScriptHub : public std::enable_shared_from_this<ScriptHub> {
 public:
  struct Subscriber {
    explicit Subscriber(const boost::asio::any_io_executor& ex) : executor(ex), wake(ex) {}
    boost::asio::any_io_executor executor;
    boost::asio::steady_timer wake;
    std::deque<std::string> pending;  // touched on `executor` only
    bool closed = false;              // likewise
  };

  // Callable from any thread.
  void push(std::string script);
  // Registers a stream; the scripts held so far become its first events.
  // Call on the subscriber's executor.
  void attach(const std::shared_ptr<Subscriber>& sub);
  void detach(const std::shared_ptr<Subscriber>& sub);
  // Ends every open stream (shutdown).
  void close_all();
  std::size_t held() const;
  std::size_t streams() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> held_;
  std::vector<std::shared_ptr<Subscriber>> subs_;
};

// One server-sent event carrying a script (JSON-encoded string as data).
std::string exec_event(std::string_view script);

// Answers the runtime script and, in browser mode, the script stream; every
// other request goes to `next`.
nethttp::Handler shell_assets(Mode mode, std::shared_ptr<ScriptHub> hub, nethttp::Handler next);

// authority guard → [webkit: cookie filter] → middleware → shell assets → assets.
nethttp::Handler build_chain(Mode mode, const AppOptions& options, std::shared_ptr<ScriptHub> hub);

// --- save and open -----------------------------------------------------------

// Browser mode's save "dialog".
errs::Result<std::string> resolve_save_target(const SaveTarget& target, std::string_view name);

// Appends the URL to `log_file`, or starts `xdg-open URL` when it is empty.
errs::Error open_url_with(const std::string& log_file, const std::string& url);

// --- the application ---------------------------------------------------------

// Common part of both modes: the loopback server and its I/O threads.
class ShellBase : public Application {
 public:
  ShellBase(Env env, AppOptions options);
  ~ShellBase() override;

  errs::Error open_url(const std::string& url) override;
  boost::asio::io_context& io() override { return *ios_.front(); }

  Mode mode() const { return env_.mode; }
  // The bound port once listening, else 0.
  unsigned short port() const;
  // Makes run() return as if the window closed (browser mode: as if a signal arrived).
  virtual void quit() = 0;

 protected:
  // Listens, starts the I/O threads and prints the ready line.
  errs::Error start_serving();
  // Stops the server and the I/O threads.
  void stop_serving();

  // First, so they go last: what the application's handlers hold (pooled
  // upstream connections, say) may own sockets of these contexts. One
  // context per I/O thread; the first also runs the shell's own work.
  nethttp::IoContexts ios_;
  Env env_;
  AppOptions options_;
  std::shared_ptr<ScriptHub> hub_;

 private:
  struct Serving;
  std::unique_ptr<Serving> serving_;
};

errs::Result<std::unique_ptr<Application>> create_browser(Env env, AppOptions options);
#ifdef CORVANE_HAVE_WEBKIT
errs::Result<std::unique_ptr<Application>> create_webkit(Env env, AppOptions options);
#endif

}  // namespace windowshell::detail
