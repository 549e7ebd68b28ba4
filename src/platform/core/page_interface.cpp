#include "platform/core/page_interface.h"

namespace platform {

extern const std::string_view kPageInterface;  // page_interface.js, embedded at build time

std::string page_interface_script(std::string_view transport,
                                  std::optional<std::string_view> pass) {
  // The pass is hexadecimal, so it needs no escaping inside the quotes.
  std::string script = "(";
  script += kPageInterface;
  script += ")(";
  script += transport;
  script += ", ";
  script += pass ? "'" + std::string(*pass) + "'" : std::string("null");
  script += ");\n";
  return script;
}

}  // namespace platform
