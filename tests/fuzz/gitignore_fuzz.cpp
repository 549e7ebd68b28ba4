// The project's .gitignore as the tree listing reads it. Input: the .gitignore text, then a NUL
// byte and names separated by newlines. The patterns taken are plain names, and a name is passed
// over exactly when it is built in, equals a pattern, or ends in the ".ext" of a "*.ext" pattern.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "local_ide/pruned_names.h"

namespace {

// The rule, written as plainly as it reads.
bool passed_over(const std::vector<std::string>& patterns, const std::string& name) {
  for (const auto& pattern : patterns) {
    if (name == pattern) return true;
    if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.' &&
        name.ends_with(std::string_view(pattern).substr(1))) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::pieces(fuzz::as_text(data, size), '\0', 2);
  const std::string_view gitignore = parts[0];

  const auto patterns = local_ide::gitignore_patterns(gitignore);
  for (const auto& pattern : patterns) {
    fuzz::check(!pattern.empty(), "an empty pattern");
    fuzz::check(pattern.find('/') == std::string::npos, "a pattern with a slash", pattern);
    fuzz::check(pattern.find('\n') == std::string::npos, "a pattern across lines", pattern);
  }

  const auto names = local_ide::PrunedNames::with_gitignore(gitignore);
  const local_ide::PrunedNames built_in;
  for (const auto& pattern : patterns) {
    fuzz::check(names.matches(pattern), "a pattern does not match itself", pattern);
  }

  std::vector<std::string> probes(patterns.begin(), patterns.end());
  if (parts.size() > 1) {
    for (const auto name : fuzz::pieces(parts[1], '\n', 64)) probes.emplace_back(name);
  }
  // The built-in names are always there, beside the patterns.
  for (const auto& name : probes) {
    fuzz::check(names.matches(name) == (built_in.matches(name) || passed_over(patterns, name)),
                "a name is matched other than its patterns say", name);
  }
  return 0;
}
