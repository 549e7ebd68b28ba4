// The tray icon: a left click hides and shows the window, its menu shows the window or quits.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "platform/menu.h"

namespace shell {

// Builds the tray icon and its menu and hands them to the platform; fails with the first error met.
base::Status build_tray(platform::App& app);

// A click on a tray menu item; ids are matched exactly.
void handle_tray_menu_event(platform::App& app, std::string_view id);

// Every mouse event on the icon; only the left button's release acts.
void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace shell
