// The window shell: serves the local origin http://corvane.localhost over a
// loopback server and shows it either in a GTK/WebKitGTK window ("webkit"
// mode) or to an external browser ("browser" mode). It is the only place
// that reads the launch environment (CORVANE_SHELL, CORVANE_LISTEN,
// CORVANE_SAVE_TO, CORVANE_OPEN_URL).
//
// Requests pass, in this order: the authority check (origin form with Host
// "corvane.localhost", also written "corvane.localhost:80", host name in any
// case; or absolute form "http://corvane.localhost[:80]/..." which is then
// handed on exactly as if it had come in origin form, Host included; anything
// else, CONNECT and "*" get 403 with an empty body), in the WebKit window the
// removal of the Secure attribute from Set-Cookie, AppOptions.middleware, the
// shell's own paths (kRuntimePath; in browser mode the script stream
// "/corvane-runtime/events"), and AppOptions.assets (404 when empty).
//
// Threads: create, create_window and run belong on the main thread (the GTK
// thread in the WebKit window). Handlers run on the I/O threads
// (CORVANE_IO_THREADS, by default one per hardware thread and at least two),
// each with an I/O context of its own: a connection and its handlers stay on
// one thread. exec_js may
// be called from any thread; save_file_dialog is awaited from a handler.
// When run returns the I/O threads have stopped; handlers still suspended
// are destroyed with the Application.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "errs/errs.hpp"
#include "nethttp/http.hpp"

namespace windowshell {

inline constexpr const char* kLocalHost = "corvane.localhost";
inline constexpr const char* kLocalOrigin = "http://corvane.localhost";
inline constexpr const char* kRuntimePath = "/corvane-runtime/runtime.js";
inline constexpr const char* kSaveDialogCancelled = "cancelled by user";

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct AppOptions {
  std::string name;              // "corvane-enterprise"
  std::string description;       // the application title
  std::string webview_data_dir;  // the web engine's data folder
  nethttp::Handler assets;       // answers the local origin's requests
  nethttp::Middleware middleware;  // wraps the asset handler (the router)
  bool quit_after_last_window_closed = true;
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool maximised = false;
  std::string url = "/";
  Colour background;
};

struct SaveDialogOptions {
  std::string default_filename;
  bool can_create_directories = true;
};

class Application {
 public:
  // Reads the launch environment and builds the application; nothing listens yet.
  static errs::Result<std::unique_ptr<Application>> create(AppOptions options);
  virtual ~Application() = default;

  // Creates the one window (webkit mode) or records its options (browser mode).
  virtual errs::Error create_window(WindowOptions options) = 0;

  // Listens, prints the ready line, and blocks until the window closes
  // (webkit) or SIGINT/SIGTERM arrives (browser). Servers are stopped on return.
  virtual errs::Error run() = 0;

  // Asks for a target path. A cancelled dialog gives the error kSaveDialogCancelled.
  virtual nethttp::Task<errs::Result<std::string>> save_file_dialog(SaveDialogOptions options) = 0;

  // Opens an absolute URL with the desktop's default handler; does not wait for it.
  virtual errs::Error open_url(const std::string& url) = 0;

  // Runs a script in the page; held back until the page's runtime script has
  // announced itself, then run in the order given. Callable from any thread.
  virtual void exec_js(std::string script) = 0;

  // The first I/O thread's context (signals, the shell's own work); request
  // handlers run on it or on the other I/O threads' contexts.
  virtual boost::asio::io_context& io() = 0;
};

}  // namespace windowshell
