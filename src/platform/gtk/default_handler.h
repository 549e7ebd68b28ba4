// Hands an address to the user's default program for it: through the desktop portal's OpenURI
// where a portal offers it (the route that works inside a sandbox), else through GIO's own
// default-handler lookup.
#pragma once

#include <string>

namespace platform::gtk {

// Returns at once; the portal's answer, or the fallback, comes later on the event-loop thread.
// Failures are silent: the caller has nobody to tell.
void open_with_default_handler(const std::string& url);

}  // namespace platform::gtk
