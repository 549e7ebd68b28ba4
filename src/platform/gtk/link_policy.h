// Link clicks decided from the engine's own navigation requests, for every page of a web view:
// the ones meant for another window go to the system's default handler; every other request for
// a new window opens nothing.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace platform::gtk {

using OpenUrl = std::function<void(const std::string& url)>;

// Watches `view` for as long as it lives.
void hand_links_to_default_handler(WebKitWebView* view, OpenUrl open);

}  // namespace platform::gtk
