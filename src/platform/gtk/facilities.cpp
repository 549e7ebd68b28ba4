/*
 * Runs a page's facility command by looking its name up in a fixed table and calling the operation
 * found there. The table is built once, on first use, and maps each command name to an operation.
 * call_facility puts the application, the window, the arguments and the grant scopes into a Call
 * and hands it to that operation. Window actions answer null, queries answer the window's or the
 * identity's value, and operations that take arguments check their type first. A name that is not
 * in the table fails with a message naming the command.
 */
#include "platform/gtk/facilities.h"

#include <functional>
#include <map>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_app.h"

namespace platform::gtk {
namespace {

// Holds only references that the caller owns. It is valid only while the operation it was made for
// is running, so no operation may keep it.
struct Call {
  GtkApp& app;
  Window& window;
  const Json& args;
  const std::vector<std::string>& scope;
};

using Operation = std::function<CommandResult(const Call&)>;

// A null value means the command succeeded and has nothing to return.
CommandResult done() { return CommandResult::value(nullptr); }

// Function-local static, so the table is built once, on the first command. std::less<> lets find
// take a string_view without building a std::string.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"window.show",
       [](const Call& c) {
         c.window.show();
         return done();
       }},
      {"window.hide",
       [](const Call& c) {
         c.window.hide();
         return done();
       }},
      {"window.set_focus",
       [](const Call& c) {
         c.window.set_focus();
         return done();
       }},
      {"window.unminimize",
       [](const Call& c) {
         c.window.unminimize();
         return done();
       }},
      {"window.set_fullscreen",
       [](const Call& c) {
         // A missing or non-boolean "fullscreen" fails rather than being converted, so
         // {"fullscreen": "yes"} is refused.
         auto it = c.args.find("fullscreen");
         if (it == c.args.end() || !it->is_boolean()) {
           return CommandResult::failure(
               "invalid args `fullscreen` for command `window.set_fullscreen`: expected a boolean");
         }
         c.window.set_fullscreen(it->get<bool>());
         return done();
       }},
      {"window.is_visible",
       [](const Call& c) { return CommandResult::value(c.window.is_visible()); }},
      {"window.is_fullscreen",
       [](const Call& c) { return CommandResult::value(c.window.is_fullscreen()); }},
      {"window.is_minimized",
       [](const Call& c) { return CommandResult::value(c.window.is_minimized()); }},
      {"window.is_maximized",
       [](const Call& c) { return CommandResult::value(c.window.is_maximized()); }},
      {"window.is_focused",
       [](const Call& c) { return CommandResult::value(c.window.is_focused()); }},
      {"window.title", [](const Call& c) { return CommandResult::value(c.window.title()); }},
      {"window.inner_size",
       [](const Call& c) {
         auto size = c.window.inner_size();
         // The page gets an object, for example {"width": 800, "height": 600}.
         return CommandResult::value(Json{{"width", size.width}, {"height", size.height}});
       }},
      {"window.scale_factor",
       [](const Call& c) { return CommandResult::value(c.window.scale_factor()); }},
      {"app.name",
       [](const Call& c) {
         return CommandResult::value(c.app.context().config->identity.product_name);
       }},
      {"app.version",
       [](const Call& c) {
         return CommandResult::value(c.app.context().config->identity.version);
       }},
      {"app.identifier",
       [](const Call& c) { return CommandResult::value(c.app.context().config->identity.app_id); }},
      {"opener.open_url",
       [](const Call& c) {
         auto it = c.args.find("url");
         if (it == c.args.end() || !it->is_string()) {
           return CommandResult::failure(
               "invalid args `url` for command `opener.open_url`: expected a string");
         }
         const std::string url = it->get<std::string>();
         // The url is checked against the scopes of the grants that allowed this call before
         // anything is launched. A refused url is named in the failure.
         if (!url_in_scope(url, c.scope)) {
           return CommandResult::failure("Not allowed to open url " + url);
         }
         // GIO reports the outcome when the call returns, so a failure reaches the page with GIO's
         // own message.
         GError* raw = nullptr;
         if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
           // Takes ownership of the error, so it is freed after its message has been copied into
           // the failure.
           GErrorPtr error(raw);
           return CommandResult::failure("cannot open url " + url + ": " + error->message);
         }
         return done();
       }},
  };
  return table;
}

}  // namespace

CommandResult call_facility(GtkApp& app, Window& window, std::string_view command, const Json& args,
                            const std::vector<std::string>& scope) {
  const auto& table = operations();
  // The transparent comparator lets the string_view be looked up directly.
  auto it = table.find(command);
  if (it == table.end()) {
    return CommandResult::failure("command " + std::string(command) +
                                  " is not available on this system");
  }
  return it->second(Call{app, window, args, scope});
}

}  // namespace platform::gtk
