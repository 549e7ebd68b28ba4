// The application context: configuration, grant table, built-in pages and icon, made into one
// value once per process.
#pragma once

#include "base/result.h"
#include "platform/context.h"

namespace shell {

// The failure says what could not be made.
base::Result<platform::Context> build_app_context();

}  // namespace shell
