#include "platform/gtk/gtk_app.h"

#include <array>
#include <cstring>
#include <future>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/main_thread.h"

namespace platform {

Builder::RunOutcome Builder::run(Context context, int argc, char** argv) && {
  gtk::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    return RunOutcome{101, std::string("cannot open display: ") +
                               (display != nullptr ? display : "no display is set")};
  }
  gtk::GtkApp app(std::move(state_), std::move(context), options);
  return RunOutcome{app.run(argc, argv), std::nullopt};
}

namespace gtk {

GtkApp::GtkApp(BuilderState state, Context context, Options options)
    : state_(std::move(state)), context_(std::move(context)), options_(options) {
  bridge_ = std::make_unique<Bridge>(*this);
  if (has_facility(Facility::kWindowState))
    window_states_ = load_window_states(window_state_path());
}

GtkApp::~GtkApp() {
  // Windows go first: their web views hold the content managers that point at the bridge.
  windows_.clear();
}

bool GtkApp::has_facility(Facility f) const {
  for (Facility registered : state_.facilities) {
    if (registered == f) return true;
  }
  return false;
}

std::filesystem::path GtkApp::window_state_path() const {
  return std::filesystem::path(g_get_user_config_dir()) / context_.config->identity.app_id /
         state_.window_state_file;
}

std::optional<WindowState> GtkApp::remembered_state(const std::string& label) const {
  auto it = window_states_.find(label);
  if (it == window_states_.end()) return std::nullopt;
  return it->second;
}

void GtkApp::remember_state(const std::string& label, const WindowState& state) {
  if (!has_facility(Facility::kWindowState)) return;
  auto it = window_states_.find(label);
  if (it != window_states_.end() && it->second == state) return;
  window_states_[label] = state;
  save_window_states(window_state_path(), window_states_);
}

int GtkApp::run(int argc, char** argv) {
  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Under automation, and without single instance enforcement, every start runs on its own.
  if (options_.automation || !has_facility(Facility::kSingleInstance)) {
    flags |= G_APPLICATION_NON_UNIQUE;
  }
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(context_.config->identity.app_id.c_str(), GApplicationFlags(flags)));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(startup_cb), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(shutdown_cb), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(command_line_cb), this);
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  return status != 0 ? status : exit_code_;
}

void GtkApp::startup_cb(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->create_web_context();
  if (app->options_.automation) {
    // No window exists until a WebDriver session asks for one; keep running until then.
    g_application_hold(G_APPLICATION(app->app_.get()));
    app->holding_ = true;
  }
}

void GtkApp::shutdown_cb(GApplication*, gpointer self) {
  for (auto& w : static_cast<GtkApp*>(self)->windows_) {
    if (w->alive()) w->flush_state();
  }
}

int GtkApp::command_line_cb(GApplication*, GApplicationCommandLine* cmdline, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (g_application_command_line_get_is_remote(cmdline)) {
    // A second start handed over to this, the running instance.
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    if (app->state_.on_second_instance) {
      app->state_.on_second_instance(*app, std::move(args), cwd != nullptr ? cwd : "");
    }
    return 0;
  }
  if (!app->options_.automation) app->open_main_window(false);
  return 0;
}

void GtkApp::create_web_context() {
  const std::string& id = context_.config->identity.app_id;
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  // A persistent data manager: cookies and local storage survive restarts.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  register_asset_scheme(web_context_.get(), context_.config->local_scheme, context_.pages);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(automation_started_cb),
                     this);
  }
}

void GtkApp::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const auto& identity = app->context_.config->identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.product_name.c_str());
  // "major.minor.micro"; a missing or unreadable part counts as 0.
  std::array<guint64, 3> parts{};
  gchar** fields = g_strsplit(identity.version.c_str(), ".", 3);
  for (int i = 0; i < 3 && fields[i] != nullptr; ++i)
    parts.at(i) = g_ascii_strtoull(fields[i], nullptr, 10);
  g_strfreev(fields);
  webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_create_web_view_cb), self);
}

WebKitWebView* GtkApp::automation_create_web_view_cb(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // The session drives the configured window; there is only ever one.
  for (auto& w : app->windows_) {
    if (w->alive() && w->label() == app->context_.config->window.label) return w->web_view();
  }
  return app->open_main_window(true).web_view();
}

MainWindow& GtkApp::open_main_window(bool automation) {
  const auto& definition = context_.config->window;

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), definition.user_agent.c_str());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);

  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings", settings.get(),
      "user-content-manager", manager.get(), "is-controlled-by-automation", automation, nullptr));
  bridge_->attach(manager.get(), definition.label, view);

  const std::optional<WindowState> remembered = remembered_state(definition.label);
  auto window = std::make_unique<MainWindow>(*this, definition, view, remembered);
  gtk_application_add_window(app_.get(), window->gtk_window());

  if (context_.default_icon.size > 0) {
    const int size = context_.default_icon.size;
    auto icon = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(context_.default_icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                 size, size, size * 4, nullptr, nullptr));
    gtk_window_set_icon(window->gtk_window(), icon.get());
  }

  // A WebDriver session navigates the view itself; loading the start page as well would race
  // with the session's first navigation.
  if (!automation) window->navigate(definition.url);
  const bool visible = remembered.value_or(WindowState{}).visible && definition.visible;
  if (visible || automation) gtk_window_present(window->gtk_window());

  windows_.push_back(std::move(window));
  MainWindow& opened = *windows_.back();
  if (holding_) {
    g_application_release(G_APPLICATION(app_.get()));
    holding_ = false;
  }
  if (!setup_done_ && state_.setup) {
    setup_done_ = true;
    state_.setup(*this);
  }
  return opened;
}

Window* GtkApp::window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->alive() && w->label() == label) return w.get();
  }
  return nullptr;
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

void GtkApp::post(std::function<void()> task) { post_to_main(std::move(task)); }

std::optional<std::string> GtkApp::pick_folder(std::string_view window_label) {
  if (!has_facility(Facility::kDialog)) return std::nullopt;
  std::promise<std::optional<std::string>> chosen;
  auto answer = chosen.get_future();
  post([this, label = std::string(window_label), &chosen] {
    auto* parent = dynamic_cast<MainWindow*>(window(label));
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, parent != nullptr ? parent->gtk_window() : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer promise) {
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
                         GCharPtr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
                         if (file) {
                           path = file.get();
                         } else if (uri) {
                           path = uri.get();
                         }
                       }
                       static_cast<std::promise<std::optional<std::string>>*>(promise)->set_value(
                           std::move(path));
                       g_object_unref(dialog);
                     }),
                     &chosen);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return answer.get();
}

void* GtkApp::managed_state(std::type_index type) {
  auto it = state_.managed.find(type);
  return it == state_.managed.end() ? nullptr : it->second.get();
}

}  // namespace gtk
}  // namespace platform
