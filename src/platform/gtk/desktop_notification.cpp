#include "platform/gtk/desktop_notification.h"

#include <gio/gio.h>

#include "glib/owned.h"

namespace platform::gtk {

void show_desktop_notification(const std::string& app_name, const std::string& title,
                               const std::string& body) {
  const glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  const gchar* const no_actions[] = {nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Spoken to directly rather than through GNotification: that one needs the application to own
  // its bus name, which a start that does not take over single instance enforcement lacks.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss^asa{sv}i)", app_name.c_str(), 0U, "", title.c_str(), body.c_str(),
                    no_actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace platform::gtk
