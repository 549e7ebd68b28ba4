#pragma once

#include "platform/app.h"

namespace shell {

// The set-up hook: runs once on the event-loop thread, when the loop is ready and the window
// `main` exists.
void setup_shell(platform::App& app);

}  // namespace shell
