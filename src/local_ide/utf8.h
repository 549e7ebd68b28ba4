// UTF-8 checks and the lossy decoding used for file names and program output.
#pragma once

#include <string>
#include <string_view>

namespace local_ide {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). NUL bytes are valid text.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by one U+FFFD. A sequence is cut where
// it stops being a possible prefix of a valid character (the "maximal subpart" rule), which is how
// the page's own decoder counts replacements too.
std::string utf8_lossy(std::string_view bytes);

}  // namespace local_ide
