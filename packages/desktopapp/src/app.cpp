#include "desktopapp/app.hpp"

#include "appcore/local_service.hpp"
#include "desktopapp/router.hpp"
#include "desktopapp/save.hpp"
#include "desktophost/document.hpp"
#include "desktophost/endpoints.hpp"
#include "desktophost/server_address.hpp"
#include "desktophost/service.hpp"
#include "desktoppreview/coordinator.hpp"
#include "desktoppreview/origin.hpp"
#include "desktopproxy/proxy.hpp"
#include "nethttp/files.hpp"
#include "windowshell/shell.hpp"

namespace desktopapp {

namespace {

std::string startupServer(appcore::LocalService& service) {
  auto saved = service.ReadServer();
  if (!saved) return {};
  auto normalised = desktophost::NormalizeServer(*saved);
  if (!normalised) return {};
  auto origin = desktoppreview::CanonicalOrigin(*normalised);
  return origin ? *origin : std::string{};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The callbacks refer to the application before it exists (the endpoint
// handler is built first); requests only arrive once it runs.
struct ShellSlot {
  windowshell::Application* app = nullptr;
};

}  // namespace

errs::Error Run(const std::string& app_name, const nethttp::FileTree& files, const std::string& version) {
  auto service = appcore::NewLocalService(app_name, version);
  const std::string realm = RealmFor(app_name);

  desktoppreview::Config preview_config;
  preview_config.Realm = realm;
  preview_config.Server = startupServer(*service);
  auto coordinator = desktoppreview::New(preview_config);
  if (!coordinator) {
    service->Close();
    return coordinator.error();
  }
  auto preview = *coordinator;

  desktopproxy::Config proxy_config;
  proxy_config.Realm = realm;
  proxy_config.Version = version;
  proxy_config.ResolveServer = [service] { return service->ReadServer(); };
  proxy_config.Preview = preview;
  auto proxy = desktopproxy::New(proxy_config);
  if (!proxy) {
    preview->Close();
    service->Close();
    return proxy.error();
  }

  auto shell = std::make_shared<ShellSlot>();
  desktophost::Config endpoints_config;
  endpoints_config.Service = desktophost::ServiceFrom(service);
  endpoints_config.Save = Save(dialogOf([shell] { return shell->app; }));
  endpoints_config.OpenURL = [shell](const std::string& url) { return shell->app->open_url(url); };
  endpoints_config.Print = [shell](const std::string& id) {
    shell->app->exec_js(printCallbackScript(id));
    return errs::Error{};
  };
  endpoints_config.Preview = preview;
  auto endpoints = desktophost::New(endpoints_config);

  auto assets = desktophost::documentAssets(nethttp::file_server(files), preview, files);

  const auto info = service->GetInfo();
  windowshell::AppOptions app_options;
  app_options.name = "corvane-" + app_name;
  app_options.description = info.Name;
  app_options.webview_data_dir = joinPath(info.DataDir, "webview2-full");
  app_options.assets = assets;
  app_options.middleware = Router(endpoints, (*proxy)->http());
  app_options.quit_after_last_window_closed = true;
  auto app = windowshell::Application::create(app_options);
  if (!app) {
    preview->Close();
    service->Close();
    return app.error();
  }
  shell->app = app->get();

  windowshell::WindowOptions window;
  window.title = info.Name;
  window.width = 1600;
  window.height = 940;
  window.min_width = 960;
  window.min_height = 640;
  window.maximised = true;
  window.url = "/";
  window.background = windowshell::Colour{245, 246, 248, 255};
  auto run_error = (*app)->create_window(window);
  if (!run_error) run_error = (*app)->run();

  // The proxy's pooled upstream connections live on the application's I/O
  // context: the application must hold the last reference to the proxy, so
  // they are closed while that context still exists.
  app_options = {};
  proxy->reset();
  app->reset();

  preview->Close();
  service->Close();
  return run_error;
}

}  // namespace desktopapp
