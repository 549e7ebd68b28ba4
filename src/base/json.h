// The two JSON types of the program. Records and replies keep their members in the order they
// are written, so a page sees them in their documented order. What a page sends is parsed into
// the map-based type, whose member insert is logarithmic: the insertion-ordered one searches its
// members linearly on every insert, which makes a wide object quadratic to read.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace base {

using Json = nlohmann::ordered_json;
using ArgsJson = nlohmann::json;

// Parses JSON text; fails with "not valid JSON".
Result<ArgsJson> parse_args_json(std::string_view text);

// Compact JSON text; text that is not UTF-8 is sent as U+FFFD rather than refused.
std::string to_json_text(const Json& value);

}  // namespace base
