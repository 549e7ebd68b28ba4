#include "shell/setup.h"

#include <cstdio>

#include "shell/menu.h"
#include "shell/probe.h"
#include "shell/tray.h"

namespace shell {

void setup_shell(platform::App& app) {
  std::string error;
  if (auto menu = build_menu(app, &error)) {
    if (auto installed = app.set_menu(*menu); !installed) {
      (void)std::fprintf(stderr, "[quevra] set_menu failed: %s\n", installed.error().c_str());
    }
  } else {
    (void)std::fprintf(stderr, "[quevra] build_menu failed: %s\n", error.c_str());
  }
  if (auto tray_error = build_tray(app)) {
    (void)std::fprintf(stderr, "[quevra] build_tray failed: %s\n", tray_error->c_str());
  }
  probe_service(app);
}

}  // namespace shell
