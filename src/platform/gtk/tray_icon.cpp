/*
 * Builds the tray icon: opens the session bus, copies the id, tooltip, icon and custom menu
 * entries into a TrayDefinition, and wraps the shell's handlers so they receive the App before
 * handing everything to StatusNotifierItem::create.
 */
#include "platform/gtk/tray_icon.h"

#include <gio/gio.h>

#include <utility>

#include "glib/owned.h"

namespace platform::gtk {

base::Result<std::unique_ptr<StatusNotifierItem>> build_tray_icon(App& app,
                                                                  TrayIconDefinition definition,
                                                                  const std::string& icon_name) {
  glib::Owned<GError> failure;
  const glib::Owned<GDBusConnection> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, failure.out()));
  if (!bus) {
    return base::fail(std::string("no session bus: ") + failure->message);
  }
  TrayDefinition tray;
  tray.id = definition.id;
  tray.tooltip = definition.tooltip;
  tray.icon_name = icon_name;
  if (definition.icon) {
    tray.icon_size = definition.icon->size;
    tray.icon_rgba = definition.icon->rgba;
  }
  // Only custom items reach the tray menu; separators and standard items are dropped, so a menu of
  // Copy, a separator and Quit exports just Quit.
  for (const MenuItem& item : definition.menu) {
    if (item.kind == MenuItem::Kind::kCustom) tray.menu.push_back({item.id, item.label});
  }
  // The protocol's Activate is the primary click, which hosts send once the button is released.
  tray.on_activate = [&app, on_icon = definition.on_icon_event] {
    if (on_icon) {
      on_icon(app, TrayIconEvent{TrayIconEvent::Kind::kClick, TrayIconEvent::Button::kLeft,
                                 TrayIconEvent::State::kUp});
    }
  };
  // Both handlers hold `app` by reference, so the item must not outlive it; an unset shell handler
  // turns clicks into nothing.
  tray.on_select = [&app, on_menu = definition.on_menu_event](std::string_view id) {
    if (on_menu) on_menu(app, id);
  };
  return StatusNotifierItem::create(bus.get(), std::move(tray));
}

}  // namespace platform::gtk
