/*
 * Sets up the shell once the loop runs: first the menu bar, then the tray icon, then the
 * background reachability probe. Menu and tray failures are only logged, so the probe always
 * starts.
 */
#include "shell/setup.h"

#include <cstdio>

#include "shell/menu.h"
#include "shell/probe.h"
#include "shell/tray.h"

namespace shell {

void setup_shell(platform::App& app) {
  if (auto menu = build_menu(app)) {
    if (auto installed = app.set_menu(*menu); !installed) {
      (void)std::fprintf(stderr, "[quevra] set_menu failed: %s\n", installed.error().c_str());
    }
  } else {
    (void)std::fprintf(stderr, "[quevra] build_menu failed: %s\n", menu.error().c_str());
  }
  if (auto tray = build_tray(app); !tray) {
    (void)std::fprintf(stderr, "[quevra] build_tray failed: %s\n", tray.error().c_str());
  }
  probe_service(app);
}

}  // namespace shell
