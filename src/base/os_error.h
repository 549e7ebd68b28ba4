// How a system error appears inside a failure message.
#pragma once

#include <string>

namespace base {

// The system's own text for the errno value, followed by " (os error N)", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace base
