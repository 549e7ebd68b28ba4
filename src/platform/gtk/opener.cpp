#include "platform/gtk/opener.h"

#include <gio/gio.h>

#include "platform/gtk/default_handler.h"

namespace platform::gtk {

base::Status GtkOpener::open_url(const std::string& url) {
  // The portal answers later; its failure falls back to GIO without anyone waiting.
  open_with_default_handler(url);
  return base::ok();
}

}  // namespace platform::gtk
