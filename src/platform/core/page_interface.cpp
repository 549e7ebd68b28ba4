#include "platform/core/page_interface.h"

namespace platform {

extern const std::string_view kPageInterface;     // page_interface.js, embedded at build time
extern const std::string_view kLinkClicks;        // link_clicks.js
extern const std::string_view kPageReplacements;  // page_replacements.js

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
  // Only a page that holds the pass may use the opener, the dialogs and the notifications; the
  // others keep the engine's own alert, confirm and Notification, and their link clicks are
  // decided from the engine's navigation requests instead.
  if (pass) {
    script += "(";
    script += kLinkClicks;
    script += ")(window, (url) => window.__QUEVRA__.opener.openUrl(url));\n(";
    script += kPageReplacements;
    script += ")(window, window.__QUEVRA__.invoke);\n";
  }
  return script;
}

std::optional<CallText> split_call_text(std::string_view text) {
  const std::size_t first = text.find('\n');
  const std::size_t last = text.rfind('\n');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  return CallText{text.substr(0, first), text.substr(first + 1, last - first - 1),
                  text.substr(last + 1)};
}

}  // namespace platform
