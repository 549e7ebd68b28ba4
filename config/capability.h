// The capability of the main window, compiled in from capability.json.
#pragma once

#include <string_view>

namespace config {
extern const std::string_view kCapabilityJson;
}
