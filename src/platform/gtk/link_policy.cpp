/*
 * Turns each of a web view's navigation and new-window requests into a platform-neutral request
 * and lets url_for_default_handler decide whether its address goes to the `open` callback instead
 * of the view. A request that gets no address from it still loads in the same view, but a
 * new-window request does not. The callback is heap-allocated once per view and freed by GLib when
 * the signal handler goes.
 */
#include "platform/gtk/link_policy.h"

#include <utility>

#include "platform/core/link_decision.h"

namespace platform::gtk {
namespace {

// Copies the engine's view of the action into a NavigationRequest. The URL is the empty string
// when the action carries no request or no URI.
NavigationRequest request_of(WebKitNavigationAction* action, bool new_window) {
  NavigationRequest request;
  request.new_window = new_window;
  request.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  request.mouse_button = webkit_navigation_action_get_mouse_button(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  request.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  request.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  request.alt = (modifiers & GDK_MOD1_MASK) != 0;
  // Meta and Super both count as meta, so either key held sets the flag.
  request.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const gchar* uri = uri_request != nullptr ? webkit_uri_request_get_uri(uri_request) : nullptr;
  request.url = uri != nullptr ? uri : "";
  return request;
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions and any other kind return FALSE, which leaves WebKit's own handling in
  // place.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto url = url_for_default_handler(request_of(action, new_window));
  if (url) {
    webkit_policy_decision_ignore(decision);
    (*static_cast<OpenUrl*>(data))(*url);
    return TRUE;
  }
  // A new-window request that is not handed out is ignored, so no window opens.
  if (new_window) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE lets WebKit apply its default to an ordinary navigation in this view.
  return FALSE;
}

// GLib calls this when the handler is disconnected or the view is finalized, freeing the OpenUrl
// allocated in hand_links_to_default_handler.
void free_open_cb(gpointer data, GClosure*) { delete static_cast<OpenUrl*>(data); }

}  // namespace

void hand_links_to_default_handler(WebKitWebView* view, OpenUrl open) {
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide_policy_cb),
                        new OpenUrl(std::move(open)), free_open_cb, GConnectFlags(0));
}

}  // namespace platform::gtk
