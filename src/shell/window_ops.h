// The small window operations that the menu, the tray and single instance enforcement share.
// None reports failure: a step that fails is skipped and the next one runs.
#pragma once

#include <string_view>

#include "platform/app.h"

namespace shell {

inline constexpr char kMainWindow[] = "main";

// Brings the window `main` to the user: out of the minimized state, shown and focused.
void show_main_window(platform::App& app);

// Hides `main` when it is visible (minimized counts as visible), else shows and focuses it.
void toggle_main_window(platform::App& app);

// Switches full screen to the opposite of what the window reports.
void toggle_fullscreen(platform::Window& window);

// Reloads whatever page the window shows, as the page's own reload.
void reload_main_window(platform::Window& window);

// Loads `url` into `main`; nothing when there is no such window or the URL does not parse.
void navigate_main_window(platform::App& app, std::string_view url);

}  // namespace shell
