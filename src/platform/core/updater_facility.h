// The updater's operations as pages call them ("updater.check", "updater.download", ...). They
// wait on the network or start the installer, so the router runs them on a worker thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/app.h"

namespace platform {

// Whether the operation is one of the updater's, which run on a worker thread.
bool is_updater_operation(std::string_view command);

// Runs one updater operation, on a worker thread. Download progress reaches the page of the window
// `window_label` on the event-loop thread; after a successful install the application exits with
// 0 so the new version can start. Nothing runs on the event-loop thread once `owner` has expired.
base::Result<base::Json> call_updater(App& app, const std::weak_ptr<const void>& owner,
                                      const std::string& window_label, std::string_view command,
                                      const base::ArgsJson& args);

}  // namespace platform
