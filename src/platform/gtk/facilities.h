// The facility operations that pages may call through the bridge once the gate has let them
// through ("window.show", "opener.open_url", ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace platform::gtk {

class GtkApp;

// Runs one facility operation for a page of `window`, on the event-loop thread. `scope` holds
// the scopes of the grants that allowed it.
CommandResult call_facility(GtkApp& app, Window& window, std::string_view command, const Json& args,
                            const std::vector<std::string>& scope);

}  // namespace platform::gtk
