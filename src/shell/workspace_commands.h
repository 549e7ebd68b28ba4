// The workspace commands as the bridge calls them.
#pragma once

#include <memory>
#include <string>

#include "local_ide/project_root.h"
#include "platform/builder.h"

namespace shell {

// The handler for the workspace commands. They share only `root`; the settings commands keep the
// key in the Secret Service entry of `app_id`, and write_file records each change in the journal
// of `app_id` in the user's state folder.
platform::CommandHandler workspace_command_handler(std::shared_ptr<local_ide::ProjectRoot> root,
                                                   const std::string& app_id);

}  // namespace shell
