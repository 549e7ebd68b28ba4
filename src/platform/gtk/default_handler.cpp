#include "platform/gtk/default_handler.h"

#include <gio/gio.h>

#include "glib/owned.h"

namespace platform::gtk {
namespace {

void open_through_gio(const char* url) {
  // Nobody is told of a failure: the page has already been answered.
  glib::Owned<GError> error;
  (void)g_app_info_launch_default_for_uri(url, nullptr, error.out());
}

// Any portal error (no portal, a portal without OpenURI, a refusal) falls back to GIO.
void portal_answered_cb(GObject* source, GAsyncResult* result, gpointer data) {
  const glib::Owned<gchar> url(static_cast<gchar*>(data));
  glib::Owned<GError> error;
  const glib::Owned<GVariant> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply) open_through_gio(url.get());
}

}  // namespace

void open_with_default_handler(const std::string& url) {
  const glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    open_through_gio(url.c_str());
    return;
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_dbus_connection_call(bus.get(), "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
                         "OpenURI", g_variant_new("(ssa{sv})", "", url.c_str(), &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
                         portal_answered_cb, g_strdup(url.c_str()));
}

}  // namespace platform::gtk
