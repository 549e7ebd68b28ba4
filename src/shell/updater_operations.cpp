/*
 * Wraps the updater service into named operations that pages can call. The four updater operations
 * share one service and run on a worker thread. The download variants send progress back to the
 * calling window by evaluating a script in it. After success, the installing variants post an exit
 * to the event loop. resources.close runs on the event loop and releases a resource id.
 */
#include "shell/updater_operations.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/args.h"
#include "platform/app.h"
#include "update/service.h"

namespace shell {
namespace {

using base::Json;
using base::Result;
using platform::Call;
using update::UpdaterService;

// Hands one download event to the page-side interface, which passes it to the page's onEvent.
std::string event_script(std::uint32_t rid, const Json& event) {
  // Example: rid 3 and event {"a":1} give a call with the arguments (3,{"a":1}), guarded by a
  // check that the page defines the handler, so a page without it ignores the event.
  return "window.__QUEVRA_UPDATE_EVENT__&&window.__QUEVRA_UPDATE_EVENT__(" + std::to_string(rid) +
         "," + base::to_json_text(event) + ")";
}

// Download progress, for the page of the calling window.
UpdaterService::EventSink page_events(const Call& call) {
  // The window is captured by label, not pointer, so a closed window just skips the script, and a
  // posted task whose owner has ended does not run. A missing rid reads as 0.
  return [&app = call.app, post = call.app.main_thread(), owner = call.owner,
          window_label = call.window_label,
          rid = update::resource_id(call.args).value_or(0)](const Json& event) {
    post(owner, [&app, window_label, script = event_script(rid, event)] {
      if (platform::Window* window = app.window(window_label)) window->eval(script);
    });
  };
}

using Step = std::function<Result<Json>(UpdaterService& updater, const Call& call)>;

platform::Operation on_worker(std::shared_ptr<UpdaterService> updater, const char* name,
                              bool installs, Step step) {
  platform::Operation operation;
  operation.name = name;
  operation.runs_on = platform::RunsOn::kWorker;
  operation.on_worker = [updater = std::move(updater), installs,
                         step = std::move(step)](const Call& call) {
    Result<Json> result = step(*updater, call);
    // The exit is posted only after a successful installing step; the worker returns its result
    // first, and the exit runs later on the event loop.
    if (result && installs) {
      // The installer replaces this program; the geometry store saves on the way out.
      call.app.main_thread()(call.owner, [&app = call.app] { app.exit(0); });
    }
    return result;
  };
  return operation;
}

}  // namespace

void add_updater_operations(platform::Operations& operations,
                            const std::shared_ptr<UpdaterService>& updater) {
  // All four registrations share one service object through the shared_ptr, each wrapping a single
  // service call in a lambda.
  operations.add(on_worker(updater, "updater.check", false,
                           [](UpdaterService& u, const Call& c) { return u.check(c.args); }));
  operations.add(on_worker(
      updater, "updater.download", false,
      [](UpdaterService& u, const Call& c) { return u.download(c.args, page_events(c)); }));
  operations.add(on_worker(updater, "updater.install", true,
                           [](UpdaterService& u, const Call& c) { return u.install(c.args); }));
  operations.add(on_worker(updater, "updater.download_and_install", true,
                           [](UpdaterService& u, const Call& c) {
                             return u.download_and_install(c.args, page_events(c));
                           }));

  platform::Operation close;
  close.name = "resources.close";
  close.on_event_loop = [updater](const Call& call, const platform::Answer& answer) {
    const auto rid = update::resource_id(call.args);
    // A missing or invalid rid is refused with an error naming the "rid" member, and close is
    // never called.
    if (!rid) {
      return answer(base::ArgReader::refuse_member(call.name, "rid", "expected a resource id"));
    }
    updater->close(*rid);
    // A successful close answers JSON null.
    answer(Json(nullptr));
  };
  operations.add(std::move(close));
}

}  // namespace shell
