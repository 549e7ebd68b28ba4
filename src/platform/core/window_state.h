// The remembered geometry of windows, keyed by window label, as kept in .window-state.json.
// Free of GTK and WebKit.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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

// Reads and writes the file. Writing goes through a temporary file beside it, so a crash never
// leaves a half-written file behind; a failure to write is reported as false.
WindowStates load_window_states(const std::filesystem::path& file);
bool save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace platform
