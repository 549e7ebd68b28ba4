// The workspace commands as the bridge calls them.
#pragma once

#include <memory>
#include <string>

#include "local_ide/project_root.h"
#include "platform/operations.h"

namespace shell {

// Registers every workspace command, for built-in pages only, on a worker thread (pick_folder
// after the folder chooser). They share only `root`; the settings commands keep the key in the
// Secret Service entry of `app_id`, and write_file records each change in the journal of `app_id`
// in the user's state folder.
void add_workspace_commands(platform::Operations& operations,
                            std::shared_ptr<local_ide::ProjectRoot> root,
                            const std::string& app_id);

}  // namespace shell
