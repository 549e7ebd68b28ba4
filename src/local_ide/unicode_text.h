// Unicode rules applied to page text: trimming white space and lower-casing names for sorting.
#pragma once

#include <string>
#include <string_view>

namespace local_ide {

// `text` without the Unicode white space (the White_Space property, e.g. U+00A0 and U+3000 as well
// as ASCII blanks) at either end. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The full Unicode lower-case form of valid UTF-8 text, the same whatever the process locale is:
// İ becomes "i̇" and a word-final Σ becomes ς. Used as the sort key of names.
std::string to_lower(std::string_view text);

}  // namespace local_ide
