/*
 * Builds the platform's own operations from small handlers over a FacilityCall, which bundles the
 * app, the calling window, an argument reader and the scope the gate granted. Most handlers answer
 * at once: answering_at_once wraps each one into an Operation whose event-loop step calls the
 * handler and passes its result straight to the answer. dialog.message instead hands the answer to
 * the dialog and replies only when the user closes the box. add_facility_operations puts every one
 * into the given registry, whose add throws on a name already present.
 */
#include "platform/core/facilities.h"

#include <functional>
#include <utility>

#include "base/args.h"
#include "platform/app.h"
#include "platform/core/gate.h"
#include "platform/window.h"

namespace platform {
namespace {

using base::ArgReader;
using base::Json;
using base::Result;

// Borrowed views of one call, valid only while the event-loop step runs. The window reference
// comes from the Call's window pointer, which the router fills only after it has found the window.
struct FacilityCall {
  App& app;
  Window& window;
  ArgReader args;
  const std::vector<std::string>& scope;
};

using Handler = std::function<Result<Json>(const FacilityCall&)>;

// An operation that runs a window action and answers null.
Handler action(void (Window::*act)()) {
  // The member pointer is captured by value, so one helper serves show, hide, set_focus and
  // unminimize alike.
  return [act](const FacilityCall& c) -> Result<Json> {
    (c.window.*act)();
    return Json(nullptr);
  };
}

// An operation that answers one of the window's states.
template <class T>
Handler query(T (Window::*get)() const) {
  // The getter's value becomes the JSON answer directly: is_visible answers a boolean, title
  // answers a string.
  return [get](const FacilityCall& c) -> Result<Json> { return Json((c.window.*get)()); };
}

Result<Json> set_fullscreen(const FacilityCall& c) {
  // When the reader cannot give a boolean "fullscreen", its failure is the answer and the window
  // is left as it is.
  const auto fullscreen = c.args.boolean("fullscreen");
  if (!fullscreen) return fullscreen.failure();
  c.window.set_fullscreen(*fullscreen);
  return Json(nullptr);
}

Result<Json> inner_size(const FacilityCall& c) {
  const Window::Size size = c.window.inner_size();
  // Answers an object such as {"width": 800, "height": 600}.
  return Json{{"width", size.width}, {"height", size.height}};
}

Result<Json> open_url(const FacilityCall& c) {
  const auto url = c.args.string("url");
  if (!url) return url.failure();
  // The scope check comes before the opener is looked up, so a URL outside the granted patterns is
  // refused even where no opener exists. With an empty scope nothing matches, and every URL is
  // refused.
  if (!url_in_scope(*url, c.scope)) return base::fail("Not allowed to open url " + *url);
  Opener* opener = c.app.opener();
  if (opener == nullptr) return base::fail("cannot open url " + *url + ": no opener");
  const auto opened = opener->open_url(*url);
  // Each failure names the URL; the opener's own error text is appended after it.
  if (!opened) return base::fail("cannot open url " + *url + ": " + opened.error());
  return Json(nullptr);
}

// alert (a message box) and confirm (a yes/no question), answering whether the user said yes
// once the box closes.
void show_message(const FacilityCall& c, const Answer& answer) {
  const auto message = c.args.string("message");
  // Each failed read answers once and ends the call, so the dialog is never shown.
  if (!message) return answer(message.failure());
  const auto ask = c.args.boolean("ask");
  if (!ask) return answer(ask.failure());
  Dialogs* dialogs = c.app.dialogs();
  if (dialogs == nullptr) return answer(base::fail("no dialog facility"));
  // The answer is copied into the callback, so it stays usable until the user closes the box;
  // `yes` is the user's choice.
  dialogs->show_message(&c.window, *message, *ask, [answer](bool yes) { answer(Json(yes)); });
}

Result<Json> notify(const FacilityCall& c) {
  const auto title = c.args.string("title");
  if (!title) return title.failure();
  const auto body = c.args.string("body");
  if (!body) return body.failure();
  Notifier* notifier = c.app.notifier();
  if (notifier == nullptr) return base::fail("no notification facility");
  notifier->notify(*title, *body);
  return Json(nullptr);
}

FacilityCall facility_call(const Call& call) {
  // Dereferences the call's window, so this is only used on calls whose window was found.
  return FacilityCall{call.app, *call.window, ArgReader(call.name, call.args), call.scope};
}

// Operations that answer before they return.
Operation answering_at_once(std::string name, Handler handler) {
  Operation operation;
  operation.name = std::move(name);
  // The handler is moved into the lambda, so each operation owns its own copy.
  operation.on_event_loop = [handler = std::move(handler)](const Call& call, const Answer& answer) {
    answer(handler(facility_call(call)));
  };
  return operation;
}

}  // namespace

void add_facility_operations(Operations& operations) {
  // Each name is paired with its handler, and each pair becomes one operation that answers at
  // once.
  const std::pair<const char*, Handler> at_once[] = {
      {"window.show", action(&Window::show)},
      {"window.hide", action(&Window::hide)},
      {"window.set_focus", action(&Window::set_focus)},
      {"window.unminimize", action(&Window::unminimize)},
      {"window.set_fullscreen", set_fullscreen},
      {"window.is_visible", query(&Window::is_visible)},
      {"window.is_fullscreen", query(&Window::is_fullscreen)},
      {"window.is_minimized", query(&Window::is_minimized)},
      {"window.is_maximized", query(&Window::is_maximized)},
      {"window.is_focused", query(&Window::is_focused)},
      {"window.title", query(&Window::title)},
      {"window.inner_size", inner_size},
      {"window.scale_factor", query(&Window::scale_factor)},
      {"app.name",
       [](const FacilityCall& c) -> Result<Json> {
         // The three app.* entries read the configuration's identity and need no window state.
         return Json(c.app.context().config->identity.product_name);
       }},
      {"app.version",
       [](const FacilityCall& c) -> Result<Json> {
         return Json(c.app.context().config->identity.version);
       }},
      {"app.identifier",
       [](const FacilityCall& c) -> Result<Json> {
         return Json(c.app.context().config->identity.app_id);
       }},
      {"opener.open_url", open_url},
      // The page's Notification, where the grant holds (alert and confirm answer later).
      {"notification.notify", notify},
      // Whoever may notify at all is granted it: there is no one to ask.
      {"notification.is_permission_granted",
       [](const FacilityCall& c) -> Result<Json> { return Json(c.app.notifier() != nullptr); }},
      {"notification.request_permission",
       [](const FacilityCall& c) -> Result<Json> {
         // Answers "granted" or "denied" by whether a notifier exists, just as
         // is_permission_granted answers the same thing as a boolean.
         return Json(c.app.notifier() != nullptr ? "granted" : "denied");
       }},
  };
  // A name already registered makes add throw, so this runs only once per registry.
  for (const auto& [name, handler] : at_once) operations.add(answering_at_once(name, handler));

  // Answers when the user has answered.
  Operation message;
  message.name = "dialog.message";
  // This is not wrapped by answering_at_once: the answer is handed on to show_message rather than
  // called here.
  message.on_event_loop = [](const Call& call, const Answer& answer) {
    show_message(facility_call(call), answer);
  };
  operations.add(std::move(message));
}

}  // namespace platform
