// The GTK 3 / WebKitGTK window. Everything GTK runs on the thread that
// created the application (the process's main thread); other threads hand
// work to it through idle sources, which always run on the thread iterating
// the default main context.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "../internal.hpp"

namespace windowshell::detail {

namespace {

namespace asio = boost::asio;

using DialogDone = std::function<void(std::string path, std::string error)>;

struct DialogRequest {
  SaveDialogOptions options;
  DialogDone done;
  GtkFileChooserNative* dialog = nullptr;
  struct Gui* gui = nullptr;
  bool finished = false;

  void finish(std::string path, std::string error) {
    if (finished) return;
    finished = true;
    done(std::move(path), std::move(error));
  }
};

// GTK-side state. Idle callbacks hold it through a shared_ptr so that a late
// callback never sees it freed.
struct Gui {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebsiteDataManager* data = nullptr;  // owned
  WebKitWebContext* context = nullptr;       // owned
  WebKitUserContentManager* content = nullptr;  // owned
  std::string start_url;

  // Scripts wait here until the page's runtime has announced itself.
  std::mutex mu;
  std::deque<std::string> scripts;
  bool page_ready = false;        // GTK thread only, like the fields below
  bool ready_before_load = false;  // restored when a navigation fails before commit
  bool committed = true;
  std::vector<DialogRequest*> dialogs;

  ~Gui() {
    if (window) gtk_widget_destroy(window);
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
    if (data) g_object_unref(data);
  }

  void drain() {
    if (!page_ready || !view) return;
    std::deque<std::string> batch;
    {
      std::lock_guard lock(mu);
      batch.swap(scripts);
    }
    for (const auto& s : batch)
      webkit_web_view_evaluate_javascript(view, s.data(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  }
};

using GuiPtr = std::shared_ptr<Gui>;

// Runs fn(gui) on the GTK thread.
void on_gtk_thread(const GuiPtr& gui, std::function<void(Gui&)> fn) {
  struct Call {
    GuiPtr gui;
    std::function<void(Gui&)> fn;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        c->fn(*c->gui);
        return G_SOURCE_REMOVE;
      },
      new Call{gui, std::move(fn)}, [](gpointer p) { delete static_cast<Call*>(p); });
}

void on_destroy(GtkWidget*, gpointer p) {
  auto* gui = static_cast<Gui*>(p);
  gui->window = nullptr;
  gui->view = nullptr;
  gui->page_ready = false;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
  auto* gui = static_cast<Gui*>(p);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const bool ready = text && std::string_view(text) == "ready";
  g_free(text);
  if (!ready) return;
  gui->page_ready = true;
  gui->drain();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
  auto* gui = static_cast<Gui*>(p);
  if (event == WEBKIT_LOAD_STARTED) {
    // Scripts given from now on belong to the page being loaded.
    gui->ready_before_load = gui->page_ready;
    gui->page_ready = false;
    gui->committed = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    gui->committed = true;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer p) {
  auto* gui = static_cast<Gui*>(p);
  if (!gui->committed) {
    // The old page stayed (a cancelled navigation, a download): it is still ready.
    gui->committed = true;
    gui->page_ready = gui->ready_before_load;
    gui->drain();
  }
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) {
  static_cast<Gui*>(p)->page_ready = false;
}

// Every permission request is answered here, so the engine never falls back to its own
// default; the decision itself is grant_permission's.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  auto kind = detail::PermissionKind::other;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kind = detail::PermissionKind::geolocation;
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media) && !webkit_user_media_permission_is_for_audio_device(media))
      kind = detail::PermissionKind::camera;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const bool granted = detail::grant_permission(kind, uri ? uri : "");
  if (granted) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  errs::log::debug(std::string("windowshell: permission request ") + (granted ? "granted" : "denied"));
  return TRUE;
}

gboolean on_quit_signal(gpointer p) {
  auto* gui = static_cast<Gui*>(p);
  if (gui->window) gtk_widget_destroy(gui->window);
  return G_SOURCE_CONTINUE;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer p) {
  auto* req = static_cast<DialogRequest*>(p);
  std::string path, error;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) {
      path = name;
      g_free(name);
    } else {
      error = "windowshell: save: the chosen location is not a local file";
    }
  } else {
    error = kSaveDialogCancelled;
  }
  req->finish(std::move(path), std::move(error));
  std::erase(req->gui->dialogs, req);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  delete req;
}

void show_dialog(Gui& gui, DialogRequest* req) {
  if (!gui.window) {
    req->finish({}, "windowshell: save: the window is closed");
    delete req;
    return;
  }
  req->dialog =
      gtk_file_chooser_native_new(nullptr, GTK_WINDOW(gui.window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(req->dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(req->dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, req->options.can_create_directories ? TRUE : FALSE);
  if (!req->options.default_filename.empty())
    gtk_file_chooser_set_current_name(chooser, req->options.default_filename.c_str());
  req->gui = &gui;
  gui.dialogs.push_back(req);
  g_signal_connect(req->dialog, "response", G_CALLBACK(on_dialog_response), req);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(req->dialog));
}

class WebkitShell final : public ShellBase {
 public:
  WebkitShell(Env env, AppOptions options) : ShellBase(std::move(env), std::move(options)), gui_(std::make_shared<Gui>()) {}

  ~WebkitShell() override {
    // Requests in flight may still post to the GTK thread; the Gui lives on in
    // those callbacks, but its widgets go now, with the server.
    stop_serving();
    finish_dialogs();
  }

  errs::Error create_window(WindowOptions o) override {
    auto& gui = *gui_;
    if (gui.window) return errs::Error("windowshell: the window exists already");

    if (options_.webview_data_dir.empty()) {
      gui.data = webkit_website_data_manager_new(nullptr, nullptr);
    } else {
      std::error_code ec;
      const auto dir = std::filesystem::absolute(options_.webview_data_dir, ec);
      if (ec) return errs::Error("windowshell: web view data folder " + options_.webview_data_dir + ": " + ec.message());
      const std::string base = dir.string();
      const std::string cache = (dir / "cache").string();
      gui.data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                 cache.c_str(), nullptr);
      // Like any browser profile, cookies outlive the process.
      const std::string cookies = (dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(gui.data),
                                                   cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    gui.context = webkit_web_context_new_with_website_data_manager(gui.data);

    gui.content = webkit_user_content_manager_new();
    const std::string signal = std::string("script-message-received::") + kMessageChannel;
    g_signal_connect(gui.content, signal.c_str(), G_CALLBACK(on_script_message), &gui);
    webkit_user_content_manager_register_script_message_handler(gui.content, kMessageChannel);

    gui.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gui.context, "user-content-manager", gui.content, nullptr));
    const GdkRGBA background{o.background.r / 255.0, o.background.g / 255.0, o.background.b / 255.0,
                             o.background.a / 255.0};
    webkit_web_view_set_background_color(gui.view, &background);
    g_signal_connect(gui.view, "load-changed", G_CALLBACK(on_load_changed), &gui);
    g_signal_connect(gui.view, "load-failed", G_CALLBACK(on_load_failed), &gui);
    g_signal_connect(gui.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &gui);
    g_signal_connect(gui.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    // The camera of the QR scanner goes through the media stream, off by default.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(gui.view), TRUE);

    gui.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* win = GTK_WINDOW(gui.window);
    gtk_window_set_title(win, o.title.c_str());
    if (o.width > 0 && o.height > 0) gtk_window_set_default_size(win, o.width, o.height);
    if (o.min_width > 0 || o.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = o.min_width;
      hints.min_height = o.min_height;
      gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (o.maximised) gtk_window_maximize(win);
    gtk_container_add(GTK_CONTAINER(gui.window), GTK_WIDGET(gui.view));
    g_signal_connect(gui.window, "destroy", G_CALLBACK(on_destroy), &gui);

    gui.start_url = std::string(kLocalOrigin) + (o.url.empty() || o.url.front() != '/' ? "/" : "") + o.url;
    return {};
  }

  errs::Error run() override {
    auto& gui = *gui_;
    if (ran_) return errs::Error("windowshell: run called twice");
    if (!gui.window) return errs::Error("windowshell: run needs a window; call create_window first");
    ran_ = true;
    if (auto e = start_serving(); e) return e;

    // The engine reaches the local origin through the loopback server as its
    // http proxy. Every other scheme goes there too and is refused, so the
    // page reaches nothing but the local origin.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port());
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.c_str());
    webkit_website_data_manager_set_network_proxy_settings(gui.data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);

    const guint sigint = g_unix_signal_add(SIGINT, on_quit_signal, &gui);
    const guint sigterm = g_unix_signal_add(SIGTERM, on_quit_signal, &gui);
    webkit_web_view_load_uri(gui.view, gui.start_url.c_str());
    gtk_widget_show_all(gui.window);
    if (gui.window) gtk_main();
    g_source_remove(sigint);
    g_source_remove(sigterm);

    finish_dialogs();
    stop_serving();
    return {};
  }

  nethttp::Task<errs::Result<std::string>> save_file_dialog(SaveDialogOptions options) override {
    GuiPtr gui = gui_;
    auto init = [gui, options](auto handler) {
      using Handler = decltype(handler);
      auto ex = asio::get_associated_executor(handler);
      auto shared = std::make_shared<Handler>(std::move(handler));
      auto* req = new DialogRequest{options, [shared, ex](std::string path, std::string error) {
                                      asio::post(ex, [shared, path = std::move(path), error = std::move(error)]() mutable {
                                        (*shared)(std::move(path), std::move(error));
                                      });
                                    }};
      on_gtk_thread(gui, [req](Gui& g) { show_dialog(g, req); });
    };
    auto [path, error] =
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::string, std::string)>(init,
                                                                                                  asio::use_awaitable);
    if (!error.empty()) co_return errs::Error(error);
    co_return path;
  }

  void exec_js(std::string script) override {
    {
      std::lock_guard lock(gui_->mu);
      gui_->scripts.push_back(std::move(script));
    }
    on_gtk_thread(gui_, [](Gui& g) { g.drain(); });
  }

  void quit() override {
    on_gtk_thread(gui_, [](Gui& g) {
      if (g.window) gtk_widget_destroy(g.window);
    });
  }

 private:
  // Dialogs still open when the window went away answer with an error, so no
  // request waits for ever.
  void finish_dialogs() {
    auto open = std::move(gui_->dialogs);
    gui_->dialogs.clear();
    for (auto* req : open) {
      req->finish({}, "windowshell: save: the window was closed");
      if (req->dialog) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(req->dialog));
    }
  }

  GuiPtr gui_;
  bool ran_ = false;
};

// The desktop entry is named after the program: its icon, and the window
// class it matches windows by (StartupWMClass; on Wayland the app id, which
// GTK takes from the program name). Icons are looked up in ../share/icons
// beside the program's directory too, so a build tree or an unpacked package
// shows its own icon before it is installed.
void use_desktop_identity(const std::string& name) {
  gdk_set_program_class(name.c_str());
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string icons = (exe.parent_path().parent_path() / "share" / "icons").string();
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool listed = false;
    for (gint i = 0; i < count; ++i) listed = listed || icons == paths[i];
    g_strfreev(paths);
    if (!listed && std::filesystem::is_directory(icons, ec)) gtk_icon_theme_prepend_search_path(theme, icons.c_str());
  }
  gtk_window_set_default_icon_name(name.c_str());
}

}  // namespace

errs::Result<std::unique_ptr<Application>> create_webkit(Env env, AppOptions options) {
  if (!options.name.empty()) g_set_prgname(options.name.c_str());
  if (!options.description.empty()) g_set_application_name(options.description.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return errs::Error("windowshell: cannot open the display for the window");
  if (!options.name.empty()) use_desktop_identity(options.name);
  return std::unique_ptr<Application>(std::make_unique<WebkitShell>(std::move(env), std::move(options)));
}

}  // namespace windowshell::detail
