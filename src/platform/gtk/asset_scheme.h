// The local asset origin: the built-in pages served from the program itself.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "platform/core/page_table.h"

namespace platform::gtk {

// Serves `pages` under `scheme`://localhost/. The table must outlive the web context.
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const PageTable& pages);

}  // namespace platform::gtk
