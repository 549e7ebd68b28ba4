#include "platform/gtk/gtk_app.h"

#include <cstring>

#include "base/config_folder.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/default_handler.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/link_policy.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/web_view.h"

namespace platform {

base::Result<int> Builder::run(Context context, int argc, char** argv) && {
  gtk::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    return base::fail(std::string("cannot open display: ") +
                      (display != nullptr ? display : "no display is set"));
  }
  gtk::GtkApp app(std::move(state_), std::move(context), options);
  return app.run(argc, argv);
}

namespace gtk {

GtkApp::GtkApp(BuilderState state, Context context, Options options)
    : state_(std::move(state)),
      context_(std::move(context)),
      options_(options),
      router_(*this, std::move(state_.operations)),
      bridge_(router_, context_.config->local_origin) {
  if (state_.has(Facility::kOpener)) opener_ = std::make_unique<GtkOpener>();
  if (state_.has(Facility::kNotification)) {
    notifier_ = std::make_unique<GtkNotifier>(context_.config->identity.product_name);
  }
  if (state_.has(Facility::kDialog)) {
    dialogs_ = std::make_unique<GtkDialogs>(context_.config->identity.product_name);
  }
  if (state_.has(Facility::kWindowState)) {
    // Without a configuration folder the geometry is simply not remembered.
    if (auto folder = base::app_config_folder(context_.config->identity.app_id)) {
      window_states_.emplace(*folder / state_.window_state_file);
    }
  }
}

GtkApp::~GtkApp() {
  alive_.reset();
  // Windows go first: their web views hold the content managers that point at the bridge.
  windows_.clear();
}

int GtkApp::run(int argc, char** argv) {
  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Under automation, and without single instance enforcement, every start runs on its own.
  if (options_.automation || !state_.has(Facility::kSingleInstance)) {
    flags |= G_APPLICATION_NON_UNIQUE;
  }
  app_ = glib::Owned<GtkApplication>(
      gtk_application_new(context_.config->identity.app_id.c_str(), GApplicationFlags(flags)));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(startup_cb), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(shutdown_cb), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(command_line_cb), this);
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  return status != 0 ? status : exit_code_;
}

void GtkApp::startup_cb(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->web_context_ = create_web_context(*app->context_.config, *app->context_.pages);
  // The web view belongs to the application: the user hears of a saved download through it.
  handle_downloads(
      app->web_context_.get(), [app](const std::string& title, const std::string& body) {
        if (app->notifier_) {
          app->notifier_->notify(title, body);
        } else {
          show_desktop_notification(app->context_.config->identity.product_name, title, body);
        }
      });
  if (app->options_.automation) {
    allow_automation(app->web_context_.get(), app->context_.config->identity,
                     [app] { return app->web_view_for_session(); });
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

gboolean GtkApp::load_failed_cb(WebKitWebView* view, WebKitLoadEvent, const gchar* failing_uri,
                                GError* error, gpointer self) {
  // A load that another navigation replaced (or that the user stopped), and an answer handed to
  // the downloads instead of the page, are not failures.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto* app = static_cast<GtkApp*>(self);
  for (auto& w : app->windows_) {
    if (w->alive() && w->web_view() == view) {
      return app->state_.on_load_failed(*app, *w, failing_uri != nullptr ? failing_uri : "")
                 ? TRUE
                 : FALSE;
    }
  }
  return FALSE;
}

int GtkApp::command_line_cb(GApplication*, GApplicationCommandLine* cmdline, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (g_application_command_line_get_is_remote(cmdline)) {
    // A second start handed over to this, the running instance.
    int argc = 0;
    const glib::Owned<gchar*> argv(g_application_command_line_get_arguments(cmdline, &argc));
    std::vector<std::string> args(argv.get(), argv.get() + argc);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    if (app->state_.on_second_instance) {
      app->state_.on_second_instance(*app, std::move(args), cwd != nullptr ? cwd : "");
    }
    return 0;
  }
  if (!app->options_.automation) app->open_main_window(false);
  return 0;
}

WebKitWebView* GtkApp::web_view_for_session() {
  // The session drives the configured window; there is only ever one.
  for (auto& w : windows_) {
    if (w->alive() && w->label() == context_.config->window.label) return w->web_view();
  }
  return open_main_window(true).web_view();
}

MainWindow& GtkApp::open_main_window(bool automation) {
  const auto& definition = context_.config->window;
  WebKitWebView* view = create_web_view(web_context_.get(), definition, bridge_, automation);
  // The web app may not use the opener, so its links meant for another window are decided here,
  // from the engine's own requests, and still reach the default browser.
  hand_links_to_default_handler(view, [this](const std::string& url) {
    if (opener_) open_with_default_handler(url);
  });
  const std::optional<WindowState> remembered =
      window_states_ ? window_states_->remembered(definition.label) : std::nullopt;
  auto window =
      std::make_unique<MainWindow>(definition, view, remembered, context_.default_icon,
                                   [this](const std::string& label, const WindowState& state) {
                                     // Window operations never fail: geometry that cannot be saved
                                     // is simply not remembered.
                                     if (window_states_)
                                       (void)window_states_->remember(label, state);
                                   });
  gtk_application_add_window(app_.get(), window->gtk_window());
  if (state_.on_load_failed)
    g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), this);
  // Installed, the icon theme has the brand mark under the application's id in every size; the
  // compiled-in image stays for a program run from its build folder.
  const std::string& icon_name = context_.config->identity.app_id;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    gtk_window_set_icon(window->gtk_window(), nullptr);  // a set image would win over the name
    gtk_window_set_icon_name(window->gtk_window(), icon_name.c_str());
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

base::Status GtkApp::set_menu(const MenuBar& menu) {
  for (auto& w : windows_) {
    if (!w->alive()) continue;
    glib::Owned<GtkAccelGroup> accelerators(gtk_accel_group_new());
    MenuBarActions actions;
    actions.on_custom = [this](std::string_view id) {
      for (const auto& handler : state_.menu_handlers) handler(*this, id);
    };
    actions.web_view = w->web_view();
    actions.window = w->gtk_window();
    w->set_menu_bar(build_menu_bar(menu, accelerators.get(), std::move(actions)),
                    accelerators.get());
  }
  return base::ok();
}

base::Status GtkApp::add_tray_icon(TrayIconDefinition icon) {
  // Hosts try the themed icon first; only an installed one has a name they can find.
  std::string icon_name;
  const std::string& id = context_.config->identity.app_id;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str())) icon_name = id;
  auto item = build_tray_icon(*this, std::move(icon), icon_name);
  if (!item) return item.failure();
  tray_icon_ = std::move(*item);
  return base::ok();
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

PostToMain GtkApp::main_thread() const { return post_to_main; }

void GtkApp::run_in_background(std::function<void()> task) { workers_.run(std::move(task)); }

}  // namespace gtk
}  // namespace platform
