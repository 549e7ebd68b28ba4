#include "platform/core/facilities.h"

#include <functional>
#include <map>

#include "base/args.h"
#include "platform/core/gate.h"
#include "update/service.h"

namespace platform {
namespace {

using base::ArgReader;
using base::Json;
using base::Result;

struct Call {
  App& app;
  Window& window;
  ArgReader args;
  const base::ArgsJson& raw_args;
  const std::vector<std::string>& scope;
};

using Operation = std::function<Result<Json>(const Call&)>;

// An operation that runs a window action and answers null.
Operation action(void (Window::*act)()) {
  return [act](const Call& c) -> Result<Json> {
    (c.window.*act)();
    return Json(nullptr);
  };
}

// An operation that answers one of the window's states.
template <class T>
Operation query(T (Window::*get)() const) {
  return [get](const Call& c) -> Result<Json> { return Json((c.window.*get)()); };
}

Result<Json> set_fullscreen(const Call& c) {
  const auto fullscreen = c.args.boolean("fullscreen");
  if (!fullscreen) return fullscreen.failure();
  c.window.set_fullscreen(*fullscreen);
  return Json(nullptr);
}

Result<Json> inner_size(const Call& c) {
  const Window::Size size = c.window.inner_size();
  return Json{{"width", size.width}, {"height", size.height}};
}

Result<Json> open_url(const Call& c) {
  const auto url = c.args.string("url");
  if (!url) return url.failure();
  if (!url_in_scope(*url, c.scope)) return base::fail("Not allowed to open url " + *url);
  Opener* opener = c.app.opener();
  if (opener == nullptr) return base::fail("cannot open url " + *url + ": no opener");
  const auto opened = opener->open_url(*url);
  if (!opened) return base::fail("cannot open url " + *url + ": " + opened.error());
  return Json(nullptr);
}

// alert (a message box) and confirm (a yes/no question), answering whether the user said yes
// once the box closes.
void show_message(const Call& c, const FacilityAnswer& answer) {
  const auto message = c.args.string("message");
  if (!message) return answer(message.failure());
  const auto ask = c.args.boolean("ask");
  if (!ask) return answer(ask.failure());
  Dialogs* dialogs = c.app.dialogs();
  if (dialogs == nullptr) return answer(base::fail("no dialog facility"));
  dialogs->show_message(&c.window, *message, *ask, [answer](bool yes) { answer(Json(yes)); });
}

Result<Json> notify(const Call& c) {
  const auto title = c.args.string("title");
  if (!title) return title.failure();
  const auto body = c.args.string("body");
  if (!body) return body.failure();
  Notifier* notifier = c.app.notifier();
  if (notifier == nullptr) return base::fail("no notification facility");
  notifier->notify(*title, *body);
  return Json(nullptr);
}

// Lets go of a handle that an earlier call gave the page: an update found by updater.check.
Result<Json> close_resource(const Call& c) {
  const auto rid = c.raw_args.find("rid");
  if (rid == c.raw_args.end() || !rid->is_number_unsigned()) {
    return base::fail("invalid args `rid` for command `resources.close`: expected a resource id");
  }
  if (update::UpdaterService* updater = c.app.updater()) updater->close(rid->get<std::uint32_t>());
  return Json(nullptr);
}

const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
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
       [](const Call& c) -> Result<Json> {
         return Json(c.app.context().config->identity.product_name);
       }},
      {"app.version",
       [](const Call& c) -> Result<Json> {
         return Json(c.app.context().config->identity.version);
       }},
      {"app.identifier",
       [](const Call& c) -> Result<Json> { return Json(c.app.context().config->identity.app_id); }},
      {"opener.open_url", open_url},
      {"resources.close", close_resource},
      // The page's Notification, where the grant holds (alert and confirm answer later).
      {"notification.notify", notify},
      // Whoever may notify at all is granted it: there is no one to ask.
      {"notification.is_permission_granted",
       [](const Call& c) -> Result<Json> { return Json(c.app.notifier() != nullptr); }},
      {"notification.request_permission",
       [](const Call& c) -> Result<Json> {
         return Json(c.app.notifier() != nullptr ? "granted" : "denied");
       }},
  };
  return table;
}

}  // namespace

void call_facility(App& app, Window& window, std::string_view command, const base::ArgsJson& args,
                   const std::vector<std::string>& scope, const FacilityAnswer& answer) {
  const Call call{app, window, ArgReader(command, args), args, scope};
  // Operations that wait for the user answer when the user has answered.
  if (command == "dialog.message") return show_message(call, answer);
  const auto& table = operations();
  auto it = table.find(command);
  if (it == table.end()) {
    return answer(
        base::fail("command " + std::string(command) + " is not available on this system"));
  }
  answer(it->second(call));
}

}  // namespace platform
