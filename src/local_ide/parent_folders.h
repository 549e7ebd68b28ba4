// Creating the folders that a new file of the project is to go in, without ever creating one
// outside the project.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

// Makes sure the folder that is to hold root/components... exists, creating every missing folder
// down to it. Each folder is made relative to a descriptor of the folder above it, opened beneath
// the root, so none is ever made outside the project: a link on the way that leads out gives
// "path escapes project root: {}" with `page_path`, before anything below it is made. A system
// failure gives "cannot create parent folder: {}", and the folders created until then stay.
base::Status create_parent_folders(const OpenedRoot& root,
                                   const std::vector<std::string>& components,
                                   std::string_view page_path);

}  // namespace local_ide
