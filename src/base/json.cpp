/*
 * Parses page input without exceptions and writes compact JSON text.
 */
#include "base/json.h"

namespace base {

Result<ArgsJson> parse_args_json(std::string_view text) {
  // With exceptions off, a parse error returns a discarded value.
  ArgsJson value = ArgsJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("not valid JSON");
  return value;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace base
