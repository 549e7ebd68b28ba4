// Text taken line by line.
#pragma once

#include <string_view>

namespace base {

// Calls `take` with each line of `text` in order, without its line break. "\n" and "\r\n" end a
// line alike; a last line without a break is a line too, and an empty text has none.
template <class Take>
void for_each_line(std::string_view text, Take&& take) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
  }
}

}  // namespace base
