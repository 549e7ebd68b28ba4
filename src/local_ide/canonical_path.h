// The canonical form of a path on this system: absolute, with every symbolic link resolved.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace local_ide {

// realpath() of `path`. The failure message is the system error as messages insert it, so each
// caller puts it into its own sentence.
base::Result<std::string> canonical_path(const std::string& path);

// The parent folder and the final name of a canonical path; nothing for "/" (it has no final
// name).
struct SplitPath {
  std::string parent;
  std::string name;
};
std::optional<SplitPath> split_last(const std::string& path);

}  // namespace local_ide
