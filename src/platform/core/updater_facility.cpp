/*
 * Runs the updater's operations for the router on a worker thread. is_updater_operation tells
 * whether a command name belongs to this file, and call_updater dispatches it to the application's
 * update service. Download progress events are turned into script calls and posted to the
 * event-loop thread. There they are evaluated in the caller's window, if that window still exists.
 * A successful install also posts the application's exit.
 */
#include "platform/core/updater_facility.h"

#include <array>

#include "update/service.h"

namespace platform {
namespace {

constexpr std::array<std::string_view, 4> kOperations = {
    "updater.check", "updater.download", "updater.install", "updater.download_and_install"};

// Hands one download event to the page-side interface, which passes it to the page's onEvent.
std::string event_script(const base::ArgsJson& args, const base::Json& event) {
  // An rid that is missing, or is not an unsigned number, is sent as 0. For example, {"rid":7}
  // with event {"p":1} gives the call (7,{"p":1}).
  const auto rid = args.find("rid");
  return "window.__QUEVRA_UPDATE_EVENT__&&window.__QUEVRA_UPDATE_EVENT__(" +
         std::to_string(rid != args.end() && rid->is_number_unsigned() ? rid->get<std::uint32_t>()
                                                                       : 0) +
         "," + base::to_json_text(event) + ")";
}

}  // namespace

bool is_updater_operation(std::string_view command) {
  for (const auto operation : kOperations) {
    if (operation == command) return true;
  }
  return false;
}

base::Result<base::Json> call_updater(App& app, const std::weak_ptr<const void>& owner,
                                      const std::string& window_label, std::string_view command,
                                      const base::ArgsJson& args) {
  update::UpdaterService* updater = app.updater();
  if (updater == nullptr) {
    return base::fail("command " + std::string(command) + " is not available on this system");
  }
  const PostToMain post = app.main_thread();
  // Each event is turned into script text on the calling thread, and only that text and the window
  // label travel to the event-loop thread. The window is looked up again there, so a window that
  // closed in the meantime gets nothing.
  const update::UpdaterService::EventSink events = [&app, post, owner, window_label,
                                                    &args](const base::Json& event) {
    post(owner, [&app, window_label, script = event_script(args, event)] {
      if (Window* window = app.window(window_label)) window->eval(script);
    });
  };
  // Starts as a failure, so a command that is none of the four returns "command X is unknown".
  base::Result<base::Json> result = base::fail("command " + std::string(command) + " is unknown");
  if (command == "updater.check") {
    result = updater->check(args);
  } else if (command == "updater.download") {
    result = updater->download(args, events);
  } else if (command == "updater.install") {
    result = updater->install(args);
  } else if (command == "updater.download_and_install") {
    result = updater->download_and_install(args, events);
  }
  // Only install and download_and_install, and only when they succeed, end the program; a check or
  // download leaves it running. The exit is posted rather than called, so it runs on the
  // event-loop thread and is dropped once owner has expired.
  const bool installed =
      result && (command == "updater.install" || command == "updater.download_and_install");
  if (installed) {
    // The installer replaces this program; the geometry store saves on the way out.
    post(owner, [&app] { app.exit(0); });
  }
  return result;
}

}  // namespace platform
