#include "platform/gtk/opener.h"

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

base::Status GtkOpener::open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    const GErrorPtr error(raw);
    return base::fail(error->message);
  }
  return base::ok();
}

}  // namespace platform::gtk
