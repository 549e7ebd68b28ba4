// Sole ownership of one file descriptor.
#pragma once

#include "base/unique_fd.h"

namespace local_ide {
using base::UniqueFd;
}  // namespace local_ide
