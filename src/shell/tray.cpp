/*
 * Creates the tray icon with a two-item menu and routes its events: the menu shows the main window
 * or exits with 0, and the icon toggles the window.
 */
#include "shell/tray.h"

#include <utility>

#include "shell/window_ops.h"

namespace shell {

base::Status build_tray(platform::App& app) {
  auto show = platform::custom_item("Show QUEVRA", "tray-show", "");
  if (!show) return show.failure();
  auto quit = platform::custom_item("Quit", "tray-quit", "");
  if (!quit) return quit.failure();

  platform::TrayIconDefinition tray;
  tray.id = "quevra-tray";
  tray.tooltip = "QUEVRA";
  tray.menu = {std::move(*show), std::move(*quit)};
  // With the menu kept off the left click, that click reaches handle_tray_icon_event instead,
  // which toggles the window.
  tray.menu_on_left_click = false;
  tray.on_menu_event = handle_tray_menu_event;
  tray.on_icon_event = handle_tray_icon_event;
  const platform::Icon& icon = app.context().default_icon;
  // The icon is set only when the context holds one with a non-zero size; otherwise tray.icon
  // stays unset.
  if (icon.size > 0) tray.icon = icon;
  return app.add_tray_icon(std::move(tray));
}

void handle_tray_menu_event(platform::App& app, std::string_view id) {
  if (id == "tray-show") {
    show_main_window(app);
  } else if (id == "tray-quit") {
    app.exit(0);
  }
}

void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
  using platform::TrayIconEvent;
  // Acting on the release alone keeps a single click, which produces both a press and a release,
  // from toggling twice.
  if (event.kind == TrayIconEvent::Kind::kClick && event.button == TrayIconEvent::Button::kLeft &&
      event.state == TrayIconEvent::State::kUp) {
    toggle_main_window(app);
  }
}

}  // namespace shell
