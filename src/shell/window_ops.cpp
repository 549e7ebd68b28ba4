#include "shell/window_ops.h"

namespace shell {

void show_main_window(platform::App& app) {
  platform::Window* window = app.window(kMainWindow);
  if (window == nullptr) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace shell
