// The set-up hook: the menu bar, the tray icon and the reachability probe.
#pragma once

#include "platform/app.h"

namespace shell {

// Runs once on the event-loop thread, when the loop is ready and the window `main` exists. A
// menu or tray that cannot be made is reported on standard error and the start goes on.
void setup_shell(platform::App& app);

}  // namespace shell
