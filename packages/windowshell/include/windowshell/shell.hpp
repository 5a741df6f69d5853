// The window shell: serves the local origin http://corvane.localhost over a
// loopback server and shows it either in a GTK/WebKitGTK window ("webkit"
// mode) or to an external browser ("browser" mode). It is the only place
// that reads the launch environment (CORVANE_SHELL, CORVANE_LISTEN,
// CORVANE_SAVE_TO, CORVANE_OPEN_URL).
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

  // The I/O context that runs every request handler.
  virtual boost::asio::io_context& io() = 0;
};

}  // namespace windowshell
