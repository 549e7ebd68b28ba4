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

// One call as the page interface sends it: a single string, made of the pass (empty where the
// page has none), the command name and the arguments' JSON text, joined by line feeds. One
// string crosses the engine's process boundary several times faster than a record of three.
struct CallText {
  std::string_view pass;
  std::string_view command;
  std::string_view args;
};

// The parts of a call's text; nothing when it has fewer than two line feeds. The pass is
// hexadecimal and JSON text holds no raw line feed, so the name is all that lies between the
// first and the last line feed, any line feed of its own included.
std::optional<CallText> split_call_text(std::string_view text);

}  // namespace platform
