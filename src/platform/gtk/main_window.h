// A window made from its definition, holding one web view, and the geometry it is remembered by.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.h"
#include "platform/context.h"
#include "platform/core/window_state.h"
#include "platform/window.h"

namespace platform::gtk {

class MainWindow final : public Window {
 public:
  // Receives the window's geometry whenever it may have changed, and once more as it closes.
  using GeometryChanged = std::function<void(const std::string& label, const WindowState& state)>;

  // Takes the floating reference of `view`. Applies `remembered` geometry over the definition.
  MainWindow(const config::WindowDefinition& definition, WebKitWebView* view,
             const std::optional<WindowState>& remembered, const Icon& icon,
             GeometryChanged geometry_changed);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool alive() const { return window_ != nullptr; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Hands the tracked geometry over now (at exit).
  void flush_state();
  // Puts `bar` (floating) above the web view and the accelerators on the window.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators);

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  bool is_visible() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  void set_fullscreen(bool fullscreen) override;
  std::string title() const override;
  Size inner_size() const override;
  double scale_factor() const override;
  bool navigate(std::string_view url) override;
  void reload() override;
  std::string url() const override;
  void eval(std::string_view script) override;

 private:
  static gboolean configure_event_cb(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean window_state_event_cb(GtkWidget* widget, GdkEventWindowState* event,
                                        gpointer self);
  static void visibility_cb(GtkWidget* widget, gpointer self);
  static gboolean delete_event_cb(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void destroy_cb(GtkWidget* widget, gpointer self);
  static void web_view_close_cb(WebKitWebView* view, gpointer self);

  void apply_definition(const config::WindowDefinition& definition);
  void apply_icon(const Icon& icon);
  void apply_remembered(const WindowState& state);
  void track_geometry();
  void schedule_save();

  std::string label_;
  GeometryChanged geometry_changed_;
  GtkWidget* box_ = nullptr;       // the menu bar above the web view
  GtkWindow* window_ = nullptr;    // owned by GTK's toplevel list; cleared on destroy
  WebKitWebView* view_ = nullptr;  // owned by window_
  GdkWindowState gdk_state_ = GdkWindowState(0);
  WindowState tracked_;  // last normal geometry and flags
  guint save_source_ = 0;
  bool closing_ = false;  // set once the window is on its way out
};

}  // namespace platform::gtk
