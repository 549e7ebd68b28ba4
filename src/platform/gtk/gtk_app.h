// The application over GtkApplication: its lifecycle, single instance enforcement, the windows,
// and the facilities that start-up registered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "glib/owned.h"
#include "platform/app.h"
#include "platform/builder.h"
#include "platform/core/router.h"
#include "platform/core/window_state.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/desktop_notification.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/tray/status_notifier_item.h"
#include "platform/gtk/worker_pool.h"

namespace platform::gtk {

// Builder::run sets automation when "--automation" appears anywhere after the program name.
struct Options {
  bool automation = false;  // accept WebDriver sessions; never hand over to a running instance
};

// Built only after GTK has initialised. run() creates the GtkApplication; its startup signal
// creates the web context, and its command-line signal opens the main window.
class GtkApp final : public App {
 public:
  GtkApp(BuilderState state, Context context, Options options);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Runs the event loop; returns the exit code.
  int run(int argc, char** argv);

  Window* window(std::string_view label) override;
  void exit(int code) override;
  const Context& context() const override { return context_; }
  Opener* opener() override { return opener_.get(); }
  Dialogs* dialogs() override { return dialogs_.get(); }
  Notifier* notifier() override { return notifier_.get(); }
  base::Status set_menu(const MenuBar& menu) override;
  base::Status add_tray_icon(TrayIconDefinition icon) override;
  // Expires when the destructor resets alive_, which happens before the windows are cleared.
  // Callbacks holding it can then tell that the application is gone.
  std::weak_ptr<const void> lifetime() const override { return alive_; }
  PostToMain main_thread() const override;
  void run_in_background(std::function<void()> task) override;

 private:
  static int command_line_cb(GApplication* app, GApplicationCommandLine* cmdline, gpointer self);
  static void startup_cb(GApplication* app, gpointer self);
  static void shutdown_cb(GApplication* app, gpointer self);
  static gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent event,
                                 const gchar* failing_uri, GError* error, gpointer self);

  MainWindow& open_main_window(bool automation);
  WebKitWebView* web_view_for_session();

  // Declaration order matters: router_ is built from operations moved out of state_, and bridge_
  // refers to router_ and to context_'s local origin. So state_, context_ and router_ must come
  // before bridge_.
  BuilderState state_;
  Context context_;
  Options options_;
  WorkerPool workers_;
  Router router_;
  Bridge bridge_;
  std::unique_ptr<GtkOpener> opener_;
  std::unique_ptr<GtkDialogs> dialogs_;
  std::unique_ptr<GtkNotifier> notifier_;
  std::unique_ptr<StatusNotifierItem> tray_icon_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  // Empty when the window-state facility is off or there is no configuration folder; geometry is
  // then not remembered.
  std::optional<WindowStateStore> window_states_;
  glib::Owned<GtkApplication> app_;
  glib::Owned<WebKitWebContext> web_context_;
  // Entries are only added until destruction, so every lookup skips windows whose alive() is
  // false.
  std::vector<std::unique_ptr<MainWindow>> windows_;
  // Makes state_.setup run only once, after the first window has opened.
  bool setup_done_ = false;
  // True while the hold taken at startup under automation is still held. The first window to open
  // releases it.
  bool holding_ = false;
  // run() returns this when g_application_run itself returns zero.
  int exit_code_ = 0;
};

}  // namespace platform::gtk
