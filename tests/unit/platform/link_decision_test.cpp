// The engine's navigation requests that go to the default handler instead of the window.
#include <gtest/gtest.h>

#include "platform/core/link_decision.h"

namespace platform {
namespace {

// A link click with a user gesture asking for a new window, mouse_button 1; every case below
// starts from it and changes one field.
NavigationRequest blank_click(std::string url) {
  NavigationRequest r;
  r.new_window = true;
  r.link_click = true;
  r.user_gesture = true;
  r.mouse_button = 1;
  r.url = std::move(url);
  return r;
}

TEST(UrlForDefaultHandler, FollowsTheClickRules) {
  struct Case {
    const char* what;
    NavigationRequest request;
    bool handed;
  };
  // Takes the request by value, applies the change and returns the copy, so blank itself is never
  // modified.
  auto with = [](NavigationRequest r, auto change) {
    change(r);
    return r;
  };
  const NavigationRequest blank = blank_click("https://docs.example/x");
  // Handed over: web, mail and telephone URLs (scheme case ignored), from a new-window click or a
  // Ctrl- or Shift-click in the same window; kept: plain clicks, Alt, Meta, other buttons, missing
  // gestures, script-opened windows and other schemes.
  const Case cases[] = {
      {"_blank web link", blank, true},
      {"mailto", blank_click("mailto:a@b.example"), true},
      {"tel", blank_click("tel:+123"), true},
      {"upper-case scheme", blank_click("HTTPS://docs.example/"), true},
      {"Ctrl-click in the same window",
       with(blank, [](auto& r) { r.new_window = false, r.ctrl = true; }), true},
      {"Shift-click in the same window",
       with(blank, [](auto& r) { r.new_window = false, r.shift = true; }), true},
      {"plain click", with(blank, [](auto& r) { r.new_window = false; }), false},
      {"Alt-click", with(blank, [](auto& r) { r.alt = true; }), false},
      {"Meta-click", with(blank, [](auto& r) { r.meta = true; }), false},
      {"middle button", with(blank, [](auto& r) { r.mouse_button = 2; }), false},
      {"no user gesture", with(blank, [](auto& r) { r.user_gesture = false; }), false},
      {"script-made window.open", with(blank, [](auto& r) { r.link_click = false; }), false},
      {"ftp", blank_click("ftp://f.example/"), false},
      {"javascript", blank_click("javascript:alert(1)"), false},
      {"local page", blank_click("quevra://localhost/local.html"), false},
  };
  for (const auto& c : cases) {
    auto url = url_for_default_handler(c.request);
    EXPECT_EQ(url.has_value(), c.handed) << c.what;
    // When handed, the URL comes back unchanged, upper-case scheme included.
    if (c.handed && url) {
      EXPECT_EQ(*url, c.request.url) << c.what;
    }
  }
}

}  // namespace
}  // namespace platform
