#include "shell/setup.h"

namespace shell {

void setup_shell(platform::App& /*app*/) {
  // The menu, the tray icon and the reachability probe start here as they arrive.
}

}  // namespace shell
