// The small window operations that the menu, the tray and single instance enforcement share.
// None reports failure: a step that fails is skipped and the next one runs.
#pragma once

#include "platform/app.h"

namespace shell {

inline constexpr char kMainWindow[] = "main";

// Brings the window `main` to the user: out of the minimized state, shown and focused.
void show_main_window(platform::App& app);

}  // namespace shell
