// The page side of the bridge (page_interface.js), as every backend injects it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The script to inject: the page interface called with the backend's transport and the pass.
// `transport` is a JavaScript expression that gives a function from a message to a promise of
// the reply text, or null where the page cannot reach the bridge. `pass` is given only to
// built-in pages in the top frame; elsewhere it is null.
std::string page_interface_script(std::string_view transport, std::optional<std::string_view> pass);

}  // namespace platform
