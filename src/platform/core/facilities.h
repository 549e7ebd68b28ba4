// The facility operations that pages may call through the bridge once the gate has let them
// through ("window.show", "opener.open_url", ...). They work on the App and Window interfaces, so
// every backend shares them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/window.h"

namespace platform {

// Receives the result of one facility operation, once, on the event-loop thread.
using FacilityAnswer = std::function<void(const base::Result<base::Json>& result)>;

// Runs one facility operation for a page of `window`, on the event-loop thread. `scope` holds
// the scopes of the grants that allowed it. Most operations answer before this returns; a
// message box answers when the user closes it, while the event loop goes on.
void call_facility(App& app, Window& window, std::string_view command, const base::ArgsJson& args,
                   const std::vector<std::string>& scope, const FacilityAnswer& answer);

}  // namespace platform
