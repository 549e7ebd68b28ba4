// What start-up registers before the event loop exists: the facilities, the program's operations
// and the hooks. The backend builds the application from it (Builder::run).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/app.h"
#include "platform/context.h"
#include "platform/operations.h"

namespace platform {

using SetupHook = std::function<void(App&)>;
using MenuEventHandler = std::function<void(App&, std::string_view menu_id)>;
using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string working_dir)>;
// A page of `window` failed to load `url` (its main frame: no answer at all, not an error status).
// True when the hook showed something in its place; otherwise the engine shows its own error page.
using LoadFailedHook = std::function<bool(App&, Window& window, std::string_view url)>;

// The platform facilities, in the order the program registers them.
enum class Facility { kSingleInstance, kWindowState, kOpener, kNotification, kDialog };

struct BuilderState {
  std::vector<Facility> facilities;
  SecondInstanceHook on_second_instance;
  std::string window_state_file;
  Operations operations;
  SetupHook setup;
  std::vector<MenuEventHandler> menu_handlers;
  LoadFailedHook on_load_failed;

  bool has(Facility facility) const;
};

class Builder {
 public:
  Builder() = default;

  // One running instance: a second start calls `on_second_instance` in the first and ends.
  Builder& single_instance(SecondInstanceHook on_second_instance);
  // Window geometry remembered in `file_name` in the application's configuration folder.
  Builder& window_state(std::string file_name);
  Builder& opener();
  Builder& notification();
  Builder& dialog();

  // The program's operations, beside the platform's facility operations that the router adds.
  Builder& operations(Operations operations);
  // Runs once on the event-loop thread, when the loop is ready and the configured window exists.
  Builder& setup(SetupHook hook);
  // Called on the event-loop thread with the id of every custom menu item clicked.
  Builder& on_menu_event(MenuEventHandler handler);
  // Called on the event-loop thread whenever a window's page fails to load, and not for a load
  // that was stopped or replaced by another.
  Builder& on_load_failed(LoadFailedHook hook);

  // Builds the application from the registrations and the context, and runs the event loop until
  // the program exits; the value is the exit code. Fails when the application cannot be built or
  // its loop fails. Consumes the builder.
  base::Result<int> run(Context context, int argc, char** argv) &&;

 private:
  BuilderState state_;
};

}  // namespace platform
