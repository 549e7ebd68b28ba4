// The program's result type, under the names the workspace code uses.
#pragma once

#include "base/result.h"

namespace local_ide {
using base::Done;
using base::fail;
using base::Failure;
using base::ok;
using base::Result;
using base::Status;
}  // namespace local_ide
