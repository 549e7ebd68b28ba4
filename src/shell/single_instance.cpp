/*
 * Answers a second launch by bringing the running main window forward.
 */
#include "shell/single_instance.h"

#include "shell/window_ops.h"

namespace shell {

void on_second_instance(platform::App& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  show_main_window(app);
}

}  // namespace shell
