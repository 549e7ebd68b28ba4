// The application menu: File, Edit, View and Help as the window's menu bar, and what its own
// items do.
#pragma once

#include <string_view>

#include "base/result.h"
#include "config/app_config.h"
#include "platform/app.h"
#include "platform/menu.h"

namespace shell {

// What both About items show.
platform::AboutMetadata about_metadata(const config::AppConfig& config);

// The finished menu bar, or the first error met while building it.
base::Result<platform::MenuBar> build_menu(platform::App& app);

// Runs on the event-loop thread for a click on a custom item or its accelerator. Ids are matched
// exactly; any other id does nothing.
void handle_menu_event(platform::App& app, std::string_view id);

}  // namespace shell
