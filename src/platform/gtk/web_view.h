// A window's web view and its own behaviour, apart from the window around it: its settings, the
// page interface, and (as they come) how it decides on links, shows script dialogs and reports
// pages that fail to load.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "config/app_config.h"
#include "platform/gtk/bridge.h"

namespace platform::gtk {

// A new web view (a floating reference) for the window of `definition`, on `context`, with the
// bridge attached. `automation`: the view is driven by a WebDriver session.
WebKitWebView* create_web_view(WebKitWebContext* context,
                               const config::WindowDefinition& definition, Bridge& bridge,
                               bool automation);

}  // namespace platform::gtk
