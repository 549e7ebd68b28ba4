// The dialog facility: the system's own dialogs, modal to a window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/window.h"

namespace platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The chosen folder as a local path or a file URI, or nothing when the user cancelled.
  using FolderChosen = std::function<void(std::optional<std::string> chosen)>;

  // What a folder chooser shows besides the folders.
  struct FolderQuestion {
    std::string title;
    std::string start_folder;  // the folder it opens on; empty: wherever the system's starts
  };

  // Shows the folder chooser over `parent` (or over no window) and returns at once; `done` runs
  // on the event-loop thread when the chooser closes. Call on the event-loop thread.
  virtual void choose_folder(Window* parent, const FolderQuestion& question, FolderChosen done) = 0;

  // True only for yes (or OK); closing the box, or its going with its window, is false.
  using MessageAnswered = std::function<void(bool yes)>;

  // Shows `message` modal to `parent`, as a message box or (with `ask`) a yes/no question, and
  // returns at once; `answered` runs once, on the event-loop thread, when the box closes. Nothing
  // waits for the box: the window can close and the program can quit while it is open.
  virtual void show_message(Window* parent, const std::string& message, bool ask,
                            MessageAnswered answered) = 0;
};

}  // namespace platform
