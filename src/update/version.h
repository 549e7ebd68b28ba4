// Release versions in semantic-version order, as update checks compare them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release

  // "1.2.3", "1.2.3-rc.1", "1.2.3+build" (build metadata is ignored); a leading "v" is accepted.
  // Nothing for anything else.
  static std::optional<Version> parse(std::string_view text);
};

// <0, 0, >0 in precedence order: a pre-release sorts below its release, numeric identifiers
// below alphanumeric ones, and a shorter set of identifiers below a longer one it begins.
int compare(const Version& a, const Version& b);

}  // namespace update
