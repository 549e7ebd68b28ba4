// The application context: configuration, grant table, built-in pages and icon, made into one
// value once per process.
#pragma once

#include <optional>
#include <string>

#include "platform/context.h"

namespace shell {

// Builds the context; the failure says what could not be made.
std::optional<platform::Context> build_app_context(std::string* error);

}  // namespace shell
