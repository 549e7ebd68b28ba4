// A tray icon as a StatusNotifierItem on the session bus, with its menu exported over the
// com.canonical.dbusmenu interface. Written on GIO alone: tray hosts of every desktop speak this,
// and, unlike the older tray protocols, it reports a left click (Activate) apart from the menu.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "glib/owned.h"

namespace platform::gtk {

struct TrayMenuEntry {
  std::string id;     // handed back when the entry is clicked
  std::string label;  // plain text; no mnemonics
};

struct TrayDefinition {
  std::string id;         // the item's Id
  std::string tooltip;    // the item's Title and tooltip
  std::string icon_name;  // a themed icon name, tried first by hosts; may be empty
  int icon_size = 0;      // width and height of `icon_rgba`, 0 for none
  std::span<const std::uint8_t> icon_rgba;  // 8-bit RGBA, row by row
  std::vector<TrayMenuEntry> menu;
  std::function<void()> on_activate;                   // a left click on the icon
  std::function<void(std::string_view id)> on_select;  // a click on a menu entry
};

class StatusNotifierItem {
 public:
  // Exports the item and its menu on `connection` and registers it with the tray host now and
  // whenever a host (StatusNotifierWatcher) appears later. The failure message says what could
  // not be exported. Handlers run on the thread of the default main context.
  static base::Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* connection,
                                                                  TrayDefinition definition);
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
  ~StatusNotifierItem();

  // The bus name under which the item is registered with the host.
  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifierItem(GDBusConnection* connection, TrayDefinition definition);
  base::Status export_objects();
  void register_with_watcher();
  GVariant* item_property(std::string_view name) const;
  GVariant* menu_layout() const;
  GVariant* menu_entry_properties(int index) const;

  static void item_method_cb(GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* item_property_cb(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GError**, gpointer);
  static void menu_method_cb(GDBusConnection*, const char*, const char*, const char*, const char*,
                             GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* menu_property_cb(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GError**, gpointer);
  static void watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer);

  glib::Owned<GDBusConnection> connection_;
  TrayDefinition definition_;
  std::string bus_name_;
  guint owner_id_ = 0;
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  guint watch_id_ = 0;
  // Ends a registration call still on its way when the item goes.
  glib::Owned<GCancellable> cancellable_;
};

}  // namespace platform::gtk
