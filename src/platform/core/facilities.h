// The facility operations that pages may call through the bridge once the gate has let them
// through ("window.show", "opener.open_url", ...). They work on the App and Window interfaces, so
// every backend shares them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/window.h"

namespace platform {

// Runs one facility operation for a page of `window`, on the event-loop thread. `scope` holds
// the scopes of the grants that allowed it.
base::Result<base::Json> call_facility(App& app, Window& window, std::string_view command,
                                       const base::ArgsJson& args,
                                       const std::vector<std::string>& scope);

}  // namespace platform
