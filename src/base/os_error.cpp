#include "base/os_error.h"

#include <array>
#include <cstring>

namespace base {
namespace {

// strerror() may share one buffer between threads, and commands run on several. Both flavours of
// strerror_r are handled so the code does not depend on which one the C library declares.
[[maybe_unused]] const char* pick_text(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* pick_text(const char* text, const char* /*buffer*/) { return text; }

}  // namespace

std::string os_error_text(int error_number) {
  std::array<char, 256> buffer{};
  const char* text =
      pick_text(strerror_r(error_number, buffer.data(), buffer.size()), buffer.data());
  std::string message = text != nullptr ? text : "Unknown error " + std::to_string(error_number);
  message += " (os error ";
  message += std::to_string(error_number);
  message += ')';
  return message;
}

}  // namespace base
