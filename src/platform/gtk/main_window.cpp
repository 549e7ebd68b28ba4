/*
 * Builds one GTK toplevel around a web view, with a vertical box that takes an optional menu bar
 * above the view. The window is set up from its definition and then from any remembered geometry.
 * After that, GTK signals keep a WindowState up to date. Configure, window-state, show and hide
 * events refresh that state and start a 400 ms timer that hands it to the GeometryChanged
 * callback. Delete and destroy hand it over at once. Once the toplevel is destroyed, window_ is
 * null and every public method becomes a no-op.
 */
#include "platform/gtk/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "glib/owned.h"

namespace platform::gtk {
namespace {

// A resize fires many configure events; only the state after the last one within this delay
// reaches the callback.
constexpr guint kSaveDelayMs = 400;  // batches the burst of events a drag or resize produces

}  // namespace

// The remembered state wins over the definition because it is applied second. The handlers are
// connected last, so no signal emitted synchronously during setup reaches track_geometry.
MainWindow::MainWindow(const config::WindowDefinition& definition, WebKitWebView* view,
                       const std::optional<WindowState>& remembered, const Icon& icon,
                       GeometryChanged geometry_changed)
    : label_(definition.label),
      geometry_changed_(std::move(geometry_changed)),
      box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view) {
  apply_definition(definition);
  apply_icon(icon);
  // The view is packed at the end and a menu bar later at the start, which puts the bar above the
  // view.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(box_);

  // Position starts at 0,0 and stays there until a remembered state or a realized, normal window
  // supplies one.
  tracked_ = WindowState{
      definition.width,       definition.height,    0, 0, definition.maximized, definition.visible,
      definition.decorations, definition.fullscreen};
  if (remembered) apply_remembered(*remembered);

  g_signal_connect(window_, "configure-event", G_CALLBACK(configure_event_cb), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(window_state_event_cb), this);
  g_signal_connect(window_, "show", G_CALLBACK(visibility_cb), this);
  g_signal_connect(window_, "hide", G_CALLBACK(visibility_cb), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_event_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(view_, "close", G_CALLBACK(web_view_close_cb), this);
}

// Does nothing once the window is gone. Otherwise the bar goes in at the box's start, above the
// view.
void MainWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators) {
  if (window_ == nullptr) return;
  gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  gtk_window_add_accel_group(window_, accelerators);
}

MainWindow::~MainWindow() {
  // Removes a pending save so its timeout never runs with a destroyed `this`.
  if (save_source_ != 0) g_source_remove(save_source_);
  if (window_ != nullptr) {
    // Disconnecting before the destroy means destroy_cb does not run from here. Destruction alone
    // hands over no state, so callers use flush_state at exit.
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::apply_definition(const config::WindowDefinition& d) {
  gtk_window_set_title(window_, d.title.c_str());
  gtk_window_set_default_size(window_, d.width, d.height);
  gtk_window_set_resizable(window_, d.resizable);
  gtk_window_set_decorated(window_, d.decorations);
  if (d.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // The minimum size is both a size request (which GTK itself enforces) and a hint to the
  // window manager.
  gtk_widget_set_size_request(GTK_WIDGET(view_), d.min_width, d.min_height);
  GdkGeometry hints{};
  hints.min_width = d.min_width;
  hints.min_height = d.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  // Channels come as 0–255 and are scaled to 0–1; for example, an alpha of 128 becomes about 0.502
  // both in the GdkRGBA and in the CSS rule's %g.
  const GdkRGBA background{d.background.red / 255.0, d.background.green / 255.0,
                           d.background.blue / 255.0, d.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  glib::Owned<GtkCssProvider> css(gtk_css_provider_new());
  glib::Owned<gchar> rule(g_strdup_printf("window { background-color: rgba(%d,%d,%d,%g); }",
                                          d.background.red, d.background.green, d.background.blue,
                                          d.background.alpha / 255.0));
  gtk_css_provider_load_from_data(css.get(), rule.get(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  if (d.maximized) gtk_window_maximize(window_);
  if (d.fullscreen) gtk_window_fullscreen(window_);
}

void MainWindow::apply_icon(const Icon& icon) {
  // A size of zero or less leaves the window without an icon.
  if (icon.size <= 0) return;
  // The pixels are compiled into the program, so the image can use them where they are.
  glib::Owned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                         8, icon.size, icon.size, icon.size * 4,
                                                         nullptr, nullptr));
  gtk_window_set_icon(window_, pixbuf.get());
}

void MainWindow::apply_remembered(const WindowState& s) {
  tracked_ = s;
  gtk_window_set_default_size(window_, s.width, s.height);
  // Clearing any centering set by the definition lets the explicit move below decide the position.
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  gtk_window_move(window_, s.x, s.y);
  gtk_window_set_decorated(window_, s.decorated);
  if (s.maximized) gtk_window_maximize(window_);
  if (s.fullscreen) gtk_window_fullscreen(window_);
}

bool MainWindow::is_visible() const {
  return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void MainWindow::show() {
  if (window_ == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
  if (window_ == nullptr) return;
  gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::set_focus() {
  if (window_ == nullptr) return;
  gtk_window_present(window_);
}

void MainWindow::unminimize() {
  if (window_ == nullptr) return;
  gtk_window_deiconify(window_);
}

// Reads the state cached from the last window-state-event, so it is false before the first such
// event and keeps its last value after the window is gone.
bool MainWindow::is_minimized() const { return (gdk_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool MainWindow::is_maximized() const {
  return window_ != nullptr && gtk_window_is_maximized(window_);
}
bool MainWindow::is_fullscreen() const { return (gdk_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool MainWindow::is_focused() const { return window_ != nullptr && gtk_window_is_active(window_); }

void MainWindow::set_fullscreen(bool fullscreen) {
  if (window_ == nullptr) return;
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

std::string MainWindow::title() const {
  const char* t = window_ != nullptr ? gtk_window_get_title(window_) : nullptr;
  return t != nullptr ? t : "";
}

Window::Size MainWindow::inner_size() const {
  Size size{0, 0};
  if (window_ != nullptr) gtk_window_get_size(window_, &size.width, &size.height);
  return size;
}

// GTK gives an integer factor; 1.0 is reported once the window is gone.
double MainWindow::scale_factor() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

bool MainWindow::navigate(std::string_view url) {
  if (window_ == nullptr) return false;
  const std::string text(url);
  // Only text that g_uri_parse accepts as an absolute URI is loaded. Something like "foo/bar",
  // which has no scheme, returns false and leaves the page as it is.
  const glib::Owned<GUri> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  webkit_web_view_load_uri(view_, text.c_str());
  return true;
}

void MainWindow::reload() {
  if (window_ != nullptr) webkit_web_view_reload(view_);
}

std::string MainWindow::url() const {
  const char* uri = window_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr ? uri : "";
}

void MainWindow::eval(std::string_view script) {
  if (window_ == nullptr) return;
  // The explicit length means the script need not be nul-terminated. No callback is passed, so its
  // result and any error are discarded.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::track_geometry() {
  // A closing window is hidden on its way out; that is not the user hiding it.
  if (window_ == nullptr || closing_) return;
  tracked_.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  tracked_.decorated = gtk_window_get_decorated(window_);
  tracked_.maximized = (gdk_state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  tracked_.fullscreen = (gdk_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Size and position are remembered as the window has them when it is neither maximized nor
  // full screen, so that leaving those states at the next start returns to them.
  const bool normal = (gdk_state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                     GDK_WINDOW_STATE_ICONIFIED)) == 0;
  // Size and position are read only from a realized window.
  if (normal && tracked_.visible && gtk_widget_get_realized(GTK_WIDGET(window_))) {
    gtk_window_get_size(window_, &tracked_.width, &tracked_.height);
    gtk_window_get_position(window_, &tracked_.x, &tracked_.y);
  }
  schedule_save();
}

void MainWindow::schedule_save() {
  // A timer already pending absorbs this change; it reads tracked_ when it fires, so it sends the
  // latest state.
  if (save_source_ != 0) return;
  save_source_ = g_timeout_add(
      kSaveDelayMs,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<MainWindow*>(self);
        // Cleared before flushing, so a change made during the callback schedules a fresh save
        // instead of being dropped.
        w->save_source_ = 0;
        w->flush_state();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MainWindow::flush_state() {
  if (geometry_changed_) geometry_changed_(label_, tracked_);
}

gboolean MainWindow::configure_event_cb(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<MainWindow*>(self)->track_geometry();
  // FALSE lets GTK's own handling of the event continue.
  return FALSE;
}

gboolean MainWindow::window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // The cached state must be updated before track_geometry reads it.
  w->gdk_state_ = event->new_window_state;
  w->track_geometry();
  return FALSE;
}

void MainWindow::visibility_cb(GtkWidget*, gpointer self) {
  static_cast<MainWindow*>(self)->track_geometry();
}

gboolean MainWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
  // The window is about to close: remember it as it is now, visible and all.
  auto* w = static_cast<MainWindow*>(self);
  // Tracked and flushed before closing_ is set, so this last save still records the window as
  // visible.
  w->track_geometry();
  w->flush_state();
  w->closing_ = true;
  // FALSE lets the default handler go on to destroy the window.
  return FALSE;
}

void MainWindow::destroy_cb(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // The pending save is cancelled and replaced by an immediate flush, so the final state is handed
  // over exactly here.
  if (w->save_source_ != 0) {
    g_source_remove(w->save_source_);
    w->save_source_ = 0;
  }
  w->flush_state();
  // Only the view's handlers need removing; the window's handlers go with the window.
  g_signal_handlers_disconnect_by_data(w->view_, w);
  // From here on every public method sees a null window and does nothing, and the destructor skips
  // its own destroy.
  w->window_ = nullptr;
  w->view_ = nullptr;
}

void MainWindow::web_view_close_cb(WebKitWebView*, gpointer self) {
  // Only pages under automation close their window (a WebDriver session ending).
  auto* w = static_cast<MainWindow*>(self);
  // Nothing to do if the window has already been destroyed.
  if (w->window_ == nullptr) return;
  // No delete-event precedes this close, so the state is tracked here before closing_ stops
  // further tracking; the destroy below then flushes it through destroy_cb.
  w->track_geometry();
  w->closing_ = true;
  gtk_widget_destroy(GTK_WIDGET(w->window_));
}

}  // namespace platform::gtk
