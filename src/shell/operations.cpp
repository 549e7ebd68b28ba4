/*
 * Assembles the program's operations. One updater service, built from the configuration's updater
 * block and the running version, backs the updater operations. The workspace commands are added
 * over the shared project root and the application id.
 */
#include "shell/operations.h"

#include <utility>

#include "shell/updater_operations.h"
#include "shell/workspace_commands.h"
#include "update/service.h"

namespace shell {

platform::Operations program_operations(std::shared_ptr<local_ide::ProjectRoot> root,
                                        const config::AppConfig& config) {
  platform::Operations operations;
  add_updater_operations(operations, std::make_shared<update::UpdaterService>(update::UpdaterConfig{
                                         config.updater.endpoint, config.updater.pubkey,
                                         config.identity.version, config.updater.installer}));
  add_workspace_commands(operations, std::move(root), config.identity.app_id);
  return operations;
}

}  // namespace shell
