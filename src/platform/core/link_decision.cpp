/*
 * Hands a navigation request to the default handler only when it is the user's primary-button
 * click on a link, without Alt or Meta. The click must ask for another window or hold Ctrl or
 * Shift, and its URL must use http, https, mailto or tel.
 */
#include "platform/core/link_decision.h"

#include <array>
#include <string_view>

namespace platform {
namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};

bool has_handed_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon + 1);
  for (std::string_view allowed : kSchemes) {
    if (scheme.size() != allowed.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      // Setting bit 0x20 lowers the case of letters, so "HTTPS:" matches "https:"; the colon is
      // left unchanged by it.
      same = (scheme[i] | 0x20) == allowed[i] || scheme[i] == allowed[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> url_for_default_handler(const NavigationRequest& request) {
  if (!request.user_gesture || !request.link_click) return std::nullopt;
  if (request.mouse_button != 1 || request.alt || request.meta) return std::nullopt;
  if (!request.new_window && !request.ctrl && !request.shift) return std::nullopt;
  if (!has_handed_scheme(request.url)) return std::nullopt;
  return request.url;
}

}  // namespace platform
