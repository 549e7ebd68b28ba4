// The remembered geometry of windows, keyed by window label, as kept in .window-state.json.
// Free of GTK and WebKit.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"

namespace platform {

struct WindowState {
  int width = 0;  // size of the window when neither maximized nor full screen
  int height = 0;
  int x = 0;  // position of the window when neither maximized nor full screen
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// Parses the file's text. A damaged or foreign file yields no states: the windows then open as
// their definition says. An entry with a missing or mistyped field, or an unusable size, is
// dropped on its own.
WindowStates parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

// Reads and writes the file. A file that cannot be read holds no states. Saving creates the
// missing folders and replaces the file whole (see base::write_file_atomically); the failure is the
// system's reason.
WindowStates load_window_states(const std::filesystem::path& file);
base::Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

// The window-geometry store: the states of the file, kept in memory and written back whenever one
// of them changes.
class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file);

  std::optional<WindowState> remembered(const std::string& label) const;
  // Records the state of a window, and saves the file when it differs from what was recorded.
  base::Status remember(const std::string& label, const WindowState& state);

 private:
  std::filesystem::path file_;
  WindowStates states_;
};

}  // namespace platform
