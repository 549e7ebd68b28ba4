// WebDriver sessions (the program started with --automation): each session drives the one
// configured window, in a web view created under the session's control.
#pragma once

#include <functional>

#include <webkit2/webkit2.h>

#include "config/app_config.h"

namespace platform::gtk {

// Allows automation on `context`. `web_view_for_session` gives the view a new session drives:
// the configured window's, opened for it when there is none.
void allow_automation(WebKitWebContext* context, const config::Identity& identity,
                      std::function<WebKitWebView*()> web_view_for_session);

}  // namespace platform::gtk
