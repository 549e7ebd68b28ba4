// Every operation the program adds to the platform's facility operations: the updater's, and the
// workspace commands.
#pragma once

#include <memory>

#include "config/app_config.h"
#include "local_ide/project_root.h"
#include "platform/operations.h"

namespace shell {

// The updater as `config`'s updater block sets it up (pages start every check), and the
// workspace commands on `root`.
platform::Operations program_operations(std::shared_ptr<local_ide::ProjectRoot> root,
                                        const config::AppConfig& config);

}  // namespace shell
