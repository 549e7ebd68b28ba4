// The GTK backend's application: one GtkApplication, one web context, the windows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/app.h"
#include "platform/core/window_state.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_window.h"

namespace platform::gtk {

struct Options {
  bool automation = false;  // accept WebDriver sessions; never hand over to a running instance
};

class GtkApp final : public App {
 public:
  GtkApp(BuilderState state, Context context, Options options);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  int run(int argc, char** argv);

  Window* window(std::string_view label) override;
  void exit(int code) override;
  void post(std::function<void()> task) override;
  std::optional<std::string> pick_folder(std::string_view window_label) override;
  const Context& context() const override { return context_; }

  const BuilderState& registrations() const { return state_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  Bridge& bridge() { return *bridge_; }

  // Remembered geometry, when the window-state facility is registered.
  std::optional<WindowState> remembered_state(const std::string& label) const;
  void remember_state(const std::string& label, const WindowState& state);

 protected:
  void* managed_state(std::type_index type) override;

 private:
  static int command_line_cb(GApplication* app, GApplicationCommandLine* cmdline, gpointer self);
  static void startup_cb(GApplication* app, gpointer self);
  static void shutdown_cb(GApplication* app, gpointer self);
  static void automation_started_cb(WebKitWebContext* ctx, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* automation_create_web_view_cb(WebKitAutomationSession* session,
                                                      gpointer self);

  void create_web_context();
  MainWindow& open_main_window(bool automation);
  bool has_facility(Facility f) const;
  std::filesystem::path window_state_path() const;

  BuilderState state_;
  Context context_;
  Options options_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<Bridge> bridge_;
  std::vector<std::unique_ptr<MainWindow>> windows_;
  WindowStates window_states_;
  bool setup_done_ = false;
  bool holding_ = false;
  int exit_code_ = 0;
};

}  // namespace platform::gtk
