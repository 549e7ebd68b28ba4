// What start-up registers before the event loop exists: the facilities, the command handler and
// the hooks. The backend builds the application from it (Builder::run).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/context.h"

namespace platform {

// Far above the arguments of any facility operation.
inline constexpr std::size_t kDefaultArgumentLimit = std::size_t{64} * 1024;

// The program's own commands, called by built-in pages through the bridge.
struct CommandHandler {
  // Whether `name` is one of the program's own commands (exact match).
  std::function<bool(std::string_view name)> handles;
  // Whether the command begins with the user choosing a folder. The chooser is then shown first,
  // without holding a worker thread while it is open, and its answer is handed to `run`.
  std::function<bool(std::string_view name)> asks_for_folder;
  // The title of that chooser and the folder it opens on, asked for on the event-loop thread each
  // time it is shown. Unset: the system's chooser as it comes.
  std::function<Dialogs::FolderQuestion()> folder_question;
  // Runs one command to completion on a worker thread; it must not touch any window.
  // `chosen_folder` is the chooser's answer: the chosen folder's path or file URI, or nothing when
  // the user cancelled or the command asks for no folder.
  std::function<base::Result<base::Json>(std::string_view name, const base::ArgsJson& args,
                                         const std::optional<std::string>& chosen_folder)>
      run;
  // The longest argument text of any call, own or facility, in bytes. It is checked before
  // anything is parsed, so it must let the largest legal call through.
  std::size_t argument_limit = kDefaultArgumentLimit;
};

using SetupHook = std::function<void(App&)>;
using MenuEventHandler = std::function<void(App&, std::string_view menu_id)>;
using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string working_dir)>;
// A page of `window` failed to load `url` (its main frame: no answer at all, not an error status).
// True when the hook showed something in its place; otherwise the engine shows its own error page.
using LoadFailedHook = std::function<bool(App&, Window& window, std::string_view url)>;

// The platform facilities, in the order the program registers them.
enum class Facility { kSingleInstance, kWindowState, kOpener, kNotification, kUpdater, kDialog };

struct BuilderState {
  std::vector<Facility> facilities;
  SecondInstanceHook on_second_instance;
  std::string window_state_file;
  std::optional<CommandHandler> commands;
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
  // Signed updates, as the configuration's updater block sets them up; pages start every check.
  Builder& updater();
  Builder& dialog();

  Builder& commands(CommandHandler handler);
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
