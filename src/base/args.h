// Reading the members of one call's arguments. Every refusal names the member as the page spells
// it and the command, so the caller can tell exactly what to fix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace base {

class ArgReader {
 public:
  // Both must outlive the reader.
  ArgReader(std::string_view command, const ArgsJson& args) : command_(command), args_(args) {}

  // Arguments come as one object; a call without any (null) is an empty object.
  Status check_object() const;

  Result<std::string> string(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::vector<std::string>> string_list(const char* key) const;
  // Absent and null both mean "no value".
  Result<std::optional<std::string>> optional_string(const char* key) const;
  Result<std::optional<bool>> optional_boolean(const char* key) const;

  // The two forms of every argument refusal, wherever arguments are read:
  // "invalid args for command `{}`: {}", for refusals of the arguments as a whole, and
  // "invalid args `{}` for command `{}`: {}", for one member.
  static Failure refuse_all(std::string_view command, std::string_view reason);
  static Failure refuse_member(std::string_view command, std::string_view key,
                               std::string_view reason);

 private:
  const ArgsJson* find(const char* key) const;
  Failure refuse(const char* key, std::string_view reason) const;
  Failure missing(const char* key) const;

  std::string_view command_;
  const ArgsJson& args_;
};

}  // namespace base
