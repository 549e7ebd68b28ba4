// How a system error appears inside a failure message.
#pragma once

#include "base/os_error.h"

namespace local_ide {
using base::os_error_text;
}  // namespace local_ide
