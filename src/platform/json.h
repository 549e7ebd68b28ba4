#pragma once

#include <nlohmann/json.hpp>

namespace platform {
// Keys keep their insertion order, so records reach the page in their documented order.
using Json = nlohmann::ordered_json;
}  // namespace platform
