// Creating the folders that a new file of the project is to go in, without ever creating one
// outside the project.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace local_ide {

// Makes sure the folder that is to hold canonical_root/components... exists. When it is missing,
// its nearest existing ancestor must be the root or lie beneath it (else
// "path escapes project root: {}" with `page_path`, and nothing is created); then every missing
// folder down to it is created. A system failure gives "cannot create parent folder: {}", and the
// folders created until then stay.
Status create_parent_folders(const std::string& canonical_root,
                             const std::vector<std::string>& components,
                             std::string_view page_path);

}  // namespace local_ide
