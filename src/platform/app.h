// The application as the shell sees it: a builder that collects facilities, shared state, the
// command handler and the hooks before the event loop exists, and the running application handed
// to every hook. The GTK backend lives in gtk/; another system's backend implements the same
// classes beside it.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/context.h"
#include "platform/json.h"
#include "platform/window.h"

namespace platform {

class App;

// A command's answer to the page: its JSON value, or its failure message.
struct CommandResult {
  static CommandResult value(Json v) { return CommandResult{std::move(v), std::nullopt}; }
  static CommandResult failure(std::string message) {
    return CommandResult{Json(), std::move(message)};
  }
  bool ok() const { return !error.has_value(); }

  Json json;
  std::optional<std::string> error;
};

// The program's own commands, called by pages through the bridge.
struct CommandHandler {
  // Whether `name` is one of the program's own commands (exact match).
  std::function<bool(std::string_view name)> handles;
  // Runs one command to completion on a worker thread: it must not touch any window.
  std::function<CommandResult(App& app, std::string_view name, const Json& args)> run;
};

using SetupHook = std::function<void(App&)>;
using SecondInstanceHook =
    std::function<void(App&, std::vector<std::string> args, std::string working_dir)>;
using MenuEventHandler = std::function<void(App&, std::string_view menu_id)>;

// The platform facilities, in the order the program registers them.
enum class Facility { kSingleInstance, kWindowState, kOpener, kNotification, kUpdater, kDialog };

struct BuilderState {
  std::vector<Facility> facilities;
  SecondInstanceHook on_second_instance;
  std::string window_state_file;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  std::optional<CommandHandler> commands;
  SetupHook setup;
  std::vector<MenuEventHandler> menu_handlers;
};

class Builder {
 public:
  Builder() = default;

  Builder& single_instance(SecondInstanceHook on_second_instance);
  Builder& window_state(std::string file_name);
  Builder& opener();
  Builder& notification();
  Builder& updater();
  Builder& dialog();

  // Registers one value of shared state, found again by its type through App::state<T>().
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.managed[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }

  Builder& commands(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_menu_event(MenuEventHandler handler);

  struct RunOutcome {
    int exit_code = 0;
    std::optional<std::string> error;  // the application could not be built, or its loop failed
  };
  // Builds the application from the collected registrations and the context, and runs the event
  // loop until the program exits. Consumes the builder.
  RunOutcome run(Context context, int argc, char** argv) &&;

 private:
  BuilderState state_;
};

class App {
 public:
  virtual ~App() = default;

  // The window with this label, or nothing; look it up at the moment of use.
  virtual Window* window(std::string_view label) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Runs `task` on the event-loop thread. Safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Shows the folder chooser, modal to the window, and waits for it. Call from a worker thread,
  // never the event-loop thread. Returns the chosen folder's path or file URI; nothing on cancel.
  virtual std::optional<std::string> pick_folder(std::string_view window_label) = 0;

  virtual const Context& context() const = 0;

  template <class T>
  T& state() {
    return *static_cast<T*>(managed_state(std::type_index(typeid(T))));
  }

 protected:
  virtual void* managed_state(std::type_index type) = 0;
};

}  // namespace platform
