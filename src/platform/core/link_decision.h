// Which of the engine's navigation requests leave the window for the system's default handler.
// Pages that may not use the opener (the web app) get their link clicks decided here, from what
// the engine reports, so that a link meant for another window still opens somewhere.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct NavigationRequest {
  bool new_window = false;    // the page asked for another window (target _blank, window.open)
  bool link_click = false;    // the engine saw a click on a link
  bool user_gesture = false;  // the request came from the user's own input
  unsigned mouse_button = 0;  // 1 primary, 2 middle, 3 secondary; 0 when no button was involved
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  std::string url;  // absolute
};

// The URL to hand to the default handler, or nothing when the request stays with the engine
// (a new-window request that is not handed over opens nothing).
std::optional<std::string> url_for_default_handler(const NavigationRequest& request);

}  // namespace platform
