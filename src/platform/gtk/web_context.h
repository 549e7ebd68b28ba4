// The engine's context that every web view of the application shares: where pages keep their
// data, and the local asset origin.
#pragma once

#include <webkit2/webkit2.h>

#include "config/app_config.h"
#include "glib/owned.h"
#include "platform/core/page_table.h"

namespace platform::gtk {

// Cookies and local storage persist in the user's data and cache folders of the application,
// unless the window definition asks for private browsing. `pages` must outlive the context.
glib::Owned<WebKitWebContext> create_web_context(const config::AppConfig& config,
                                                 const PageTable& pages);

}  // namespace platform::gtk
