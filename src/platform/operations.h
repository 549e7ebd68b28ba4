// The operations that pages call through the bridge, each registered once by the layer that
// implements it: its name, who may call it, where it runs and its handler. The router looks a
// name up here once and dispatches on where the operation runs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/dialogs.h"

namespace platform {

class App;
class Window;

// Far above the arguments of any facility operation.
inline constexpr std::size_t kDefaultArgumentLimit = std::size_t{64} * 1024;

enum class CalledBy {
  kBuiltInPages,  // the program's own commands: built-in pages carrying the pass, nothing else
  kGrantedPages,  // whoever the grant table lets through
};

enum class RunsOn {
  // The event-loop thread, with the calling window: quick work on the windows and facilities.
  kEventLoop,
  // A worker thread: work that waits on the disk, a process or the network. It must not touch any
  // window; it reaches the event-loop thread only through App::main_thread().
  kWorker,
  // The folder chooser on the event-loop thread, holding no worker while it is open; then a
  // worker thread with its answer.
  kFolderChooserThenWorker,
};

// One call as its handler sees it.
struct Call {
  App& app;  // on a worker thread, only what App marks thread-safe
  std::string_view name;
  const base::ArgsJson& args;
  const std::string& window_label;
  // The scopes of the grants that let the call through, joined; empty for the program's own.
  const std::vector<std::string>& scope;
  Window* window;  // the calling window, on the event-loop thread; nothing on a worker
  // The folder chooser's answer for kFolderChooserThenWorker: the chosen folder's path or file
  // URI, or nothing when the user cancelled or no chooser could be shown.
  const std::optional<std::string>& chosen_folder;
  // Expires when the router goes: work that a worker posts back to the event-loop thread (with
  // App::main_thread()) under this owner is dropped then.
  std::weak_ptr<const void> owner;
};

// Receives the result of an event-loop operation, once, on the event-loop thread.
using Answer = std::function<void(const base::Result<base::Json>& result)>;

struct Operation {
  std::string name;
  CalledBy called_by = CalledBy::kGrantedPages;
  RunsOn runs_on = RunsOn::kEventLoop;
  // kEventLoop: answers before it returns, or later (a message box answers when it closes).
  std::function<void(const Call& call, const Answer& answer)> on_event_loop;
  // kWorker and kFolderChooserThenWorker: runs to completion on a worker thread.
  std::function<base::Result<base::Json>(const Call& call)> on_worker;
  // kFolderChooserThenWorker: the chooser's title and the folder it opens on, asked for on the
  // event-loop thread each time it is shown. Unset: the system's chooser as it comes.
  std::function<Dialogs::FolderQuestion()> folder_question;
};

class Operations {
 public:
  // Registers `operation`; a name registered twice is a programming error and throws.
  void add(Operation operation);
  // The operation of this name (exact match), or nothing.
  const Operation* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

  // The longest argument text of any call, own or facility, in bytes. It is checked before
  // anything is parsed, so it must let the largest legal call through.
  void set_argument_limit(std::size_t bytes) { argument_limit_ = bytes; }
  std::size_t argument_limit() const { return argument_limit_; }

 private:
  std::map<std::string, Operation, std::less<>> table_;
  std::size_t argument_limit_ = kDefaultArgumentLimit;
};

// The answer to a call that the gate let through but that nothing here implements.
base::Failure not_available(std::string_view name);

}  // namespace platform
