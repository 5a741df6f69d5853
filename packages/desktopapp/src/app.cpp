/*
 * Builds the desktop host and runs it. The local service opens first, and stale temporary files
 * left by interrupted saves are removed from its remembered folders. Then the preview coordinator
 * (seeded with the saved server), the API proxy, the desktop endpoints, the document assets and
 * the router are built and handed to the application, which opens one window and runs until quit.
 * ScopeExit guards declared after each resource tear them down in reverse order on every return
 * path, and the save, open and print callbacks share a ShellSlot that is filled only once the
 * application exists.
 */
#include "desktopapp/app.hpp"

#include <cstdlib>
#include <functional>

#include "appcore/local_service.hpp"
#include "desktopapp/router.hpp"
#include "desktopapp/save.hpp"
#include "desktopapp/service_adapter.hpp"
#include "desktophost/document.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/server_address.hpp"
#include "desktophost/service.hpp"
#include "desktoppreview/coordinator.hpp"
#include "desktoppreview/origin.hpp"
#include "errs/log.hpp"
#include "desktopproxy/proxy.hpp"
#include "nethttp/files.hpp"
#include "windowshell/shell.hpp"

namespace desktopapp {

namespace {

// Returns the canonical origin of the saved server, or an empty string when reading, normalising
// or canonicalising fails; the first two failures are logged as warnings, the last just yields
// empty, which run logs as "none usable".
std::string startup_server(appcore::LocalService& service) {
  auto saved = service.read_server();
  if (!saved) {
    errs::log::warn("read saved server: " + saved.error().text());
    return {};
  }
  auto normalised = desktophost::normalize_server(*saved);
  if (!normalised) {
    errs::log::warn("saved server is not usable: " + normalised.error().text());
    return {};
  }
  auto origin = desktoppreview::canonical_origin(*normalised);
  return origin ? *origin : std::string{};
}

// Adds exactly one slash: ("/data", "x") and ("/data/", "x") both give "/data/x"; an empty dir
// yields the bare name.
std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The callbacks refer to the application before it exists (the endpoint
// handler is built first); requests only arrive once it runs.
struct ShellSlot {
  // Set in run right after the application is created; null until then.
  windowshell::Application* app = nullptr;
};

// Runs `fn` when the scope ends, however it ends.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  // An empty `fn` is skipped.
  ~ScopeExit() {
    if (fn_) fn_();
  }
  // Copying is deleted so one action cannot run twice from two copies.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> fn_;
};

// Logs `e` under `what` and hands the same error back, so a construction failure reads as `return
// logged(...)`.
errs::Error logged(errs::Error e, std::string_view what) {
  errs::log::error(std::string(what) + ": " + e.text());
  return e;
}

}  // namespace

errs::Error run(const std::string& app_name, const nethttp::FileTree& files, const std::string& version) {
  auto service = appcore::make_local_service(app_name, version);
  // Resources close in reverse order of their guards, on every return path.
  ScopeExit close_service([&service] {
    // A close failure is only logged; the guard cannot change run's result.
    if (auto e = service->close(); e) errs::log::warn("close local store: " + e.text());
  });
  const auto info = service->get_info();
  errs::log::info("start " + app_name + " " + version + " (" + info.platform + ")");
  // A store error is logged but does not stop start-up; the service is still used below.
  if (const auto& e = service->store_error(); e) errs::log::error(e.text());
  const std::string realm = realm_for(app_name);

  // Runs before the application exists, so no save of this process can be under way; the lock
  // check in remove_stale_downloads guards saves of other processes.
  if (auto folders = service->save_folders(); folders) {
    if (const int n = remove_stale_downloads(*folders); n > 0)
      errs::log::info("removed " + std::to_string(n) + " temporary file(s) left by interrupted saves");
  } else {
    errs::log::warn("read save folders: " + folders.error().text());
  }

  desktoppreview::Config preview_config;
  preview_config.realm = realm;
  // An empty server means the coordinator starts without one.
  preview_config.server = startup_server(*service);
  errs::log::info("server: " + (preview_config.server.empty() ? std::string("none usable") : preview_config.server));
  auto coordinator = desktoppreview::make_coordinator(preview_config);
  if (!coordinator) return logged(coordinator.error(), "create preview coordinator");
  auto preview = *coordinator;
  // Declared after close_service, so the preview closes before the store.
  ScopeExit close_preview([&preview] { preview->close(); });

  desktopproxy::Config proxy_config;
  proxy_config.realm = realm;
  proxy_config.version = version;
  // The lambda re-reads the store each time it is invoked instead of using startup_server's
  // result, and holds its own reference to the service.
  proxy_config.resolve_server = [service] { return service->read_server(); };
  proxy_config.preview = preview;
  auto proxy = desktopproxy::make_proxy(proxy_config);
  if (!proxy) return logged(proxy.error(), "create proxy");

  // Shared by the callbacks below; each reads shell->app when invoked, not when built.
  auto shell = std::make_shared<ShellSlot>();
  desktophost::Config endpoints_config;
  endpoints_config.service = service_from(service);
  // The dialog looks the application up at each save; the hook stores the chosen folder so a later
  // start's clean-up scans it, and a failure to store it is only logged.
  endpoints_config.save = make_save(dialog_of([shell] { return shell->app; }), [service](const std::string& dir) {
    if (auto e = service->remember_save_folder(dir); e) errs::log::warn("remember save folder: " + e.text());
  });
  endpoints_config.open_url = [shell](const std::string& url) { return shell->app->open_url(url); };
  endpoints_config.print = [shell](const std::string& id) {
    shell->app->exec_js(print_callback_script(id));
    // Print reports no error whatever the script does.
    return errs::Error{};
  };
  endpoints_config.preview = preview;
  auto endpoints = desktophost::make_endpoints(endpoints_config);

  auto assets = desktophost::document_assets(nethttp::file_server(files), preview, files);

  windowshell::AppOptions app_options;
  app_options.name = "corvane-" + app_name;
  app_options.description = info.name;
  app_options.webview_data_dir = join_path(info.data_dir, "webview2-full");
  app_options.assets = assets;
  // Requests pass the router first; asset requests reach what it is given as `next`.
  app_options.middleware = router(endpoints, (*proxy)->http());
  app_options.quit_after_last_window_closed = true;
  auto app = windowshell::Application::create(app_options);
  if (!app) return logged(app.error(), "create application");
  // The proxy's pooled upstream connections live on the application's I/O
  // contexts: the application must hold the last reference to the proxy, so
  // they are closed while those contexts still exist. Declared after the
  // preview and store guards, this one runs first.
  ScopeExit release_app([&] {
    // Clearing the options drops the router and assets copies held there before the proxy and then
    // the application are released.
    app_options = {};
    proxy->reset();
    app->reset();
  });
  // From here the callbacks can reach the application; requests only arrive once it runs.
  shell->app = app->get();

  windowshell::WindowOptions window;
  window.title = info.name;
  // Given alongside maximised; 960×640 is the smallest size allowed.
  window.width = 1600;
  window.height = 940;
  window.min_width = 960;
  window.min_height = 640;
  window.maximised = true;
  window.url = "/";
  window.background = windowshell::Colour{245, 246, 248, 255};
  // The run loop starts only if the window was created; either error becomes the result, and the
  // guards then tear everything down.
  auto run_error = (*app)->create_window(window);
  if (!run_error) run_error = (*app)->run();
  if (run_error)
    errs::log::error("run: " + run_error.text());
  else
    errs::log::info("shutdown");
  return run_error;
}

}  // namespace desktopapp
