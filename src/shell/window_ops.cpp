/*
 * Small window helpers; those taking the app look up the window labelled main and do nothing when
 * it is absent.
 */
#include "shell/window_ops.h"

namespace shell {

void show_main_window(platform::App& app) {
  platform::Window* window = app.window(kMainWindow);
  if (window == nullptr) return;
  // Unminimizing comes first, so show and focus act on a window that is actually on screen.
  window->unminimize();
  window->show();
  window->set_focus();
}

void toggle_main_window(platform::App& app) {
  platform::Window* window = app.window(kMainWindow);
  if (window == nullptr) return;
  if (!window->is_visible()) {
    window->show();
    window->set_focus();
  } else {
    window->hide();
  }
}

void toggle_fullscreen(platform::Window& window) { window.set_fullscreen(!window.is_fullscreen()); }

void reload_main_window(platform::Window& window) { window.eval("window.location.reload();"); }

void navigate_main_window(platform::App& app, std::string_view url) {
  platform::Window* window = app.window(kMainWindow);
  if (window == nullptr) return;
  (void)window->navigate(url);
}

}  // namespace shell
