// Unicode rules applied to page text: trimming white space, telling plain names, and lower-casing
// names for sorting.
#pragma once

#include <string>
#include <string_view>

namespace local_ide {

// `text` without the Unicode white space (the White_Space property, e.g. U+00A0 and U+3000 as well
// as ASCII blanks) at either end. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Whether `text` is valid UTF-8 holding nothing that shows as blank or not at all: no white space,
// no control or format character (bidirectional controls, zero-width characters), no line or
// paragraph separator and none of the letters that draw as nothing (the Hangul fillers). A name
// that holds one could read as something else than what it is.
bool is_plain_name(std::string_view text);

// The full Unicode lower-case form of valid UTF-8 text, the same whatever the process locale is:
// İ becomes "i̇" and a word-final Σ becomes ς. Used as the sort key of names.
std::string to_lower(std::string_view text);

}  // namespace local_ide
