/*
 * ArgReader checks one call's JSON arguments member by member. Each typed getter finds the key
 * with find(), checks the JSON type, and returns either the converted value or a Failure from
 * refuse() or missing(). Both of those format their message through refuse_member, while
 * refuse_all covers the arguments as a whole, as in check_object().
 */
#include "base/args.h"

namespace base {

Failure ArgReader::refuse_all(std::string_view command, std::string_view reason) {
  return fail("invalid args for command `" + std::string(command) + "`: " + std::string(reason));
}

Failure ArgReader::refuse_member(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + std::string(reason));
}

Status ArgReader::check_object() const {
  // Null is accepted because find() gives nullptr for any non-object, so required keys then report
  // missing and optional ones yield no value.
  if (args_.is_null() || args_.is_object()) return ok();
  return refuse_all(command_, "expected a JSON object");
}

Result<std::string> ArgReader::string(const char* key) const {
  const ArgsJson* value = find(key);
  // For example, command `open` without `path` fails with "invalid args `path` for command `open`:
  // missing required key path".
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return refuse(key, "expected a string");
  return value->get<std::string>();
}

Result<bool> ArgReader::boolean(const char* key) const {
  const ArgsJson* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_boolean()) return refuse(key, "expected a boolean");
  return value->get<bool>();
}

Result<std::vector<std::string>> ArgReader::string_list(const char* key) const {
  const ArgsJson* value = find(key);
  if (value == nullptr) return missing(key);
  // The same message serves for a non-array and for a bad item, so ["a", 1] is refused as a whole
  // at its second item, and nothing partial is returned.
  const auto not_list = [&] { return refuse(key, "expected a list of strings"); };
  if (!value->is_array()) return not_list();
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return not_list();
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<std::optional<std::string>> ArgReader::optional_string(const char* key) const {
  const ArgsJson* value = find(key);
  // Absent and null both give an empty optional, but a value of any other wrong type is still
  // refused.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return refuse(key, "expected a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<bool>> ArgReader::optional_boolean(const char* key) const {
  const ArgsJson* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return refuse(key, "expected a boolean or null");
  return std::optional<bool>(value->get<bool>());
}

const ArgsJson* ArgReader::find(const char* key) const {
  // Arguments that are not an object have no members, so every lookup ends here.
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

Failure ArgReader::refuse(const char* key, std::string_view reason) const {
  return refuse_member(command_, key, reason);
}

Failure ArgReader::missing(const char* key) const {
  return refuse(key, "missing required key " + std::string(key));
}

}  // namespace base
