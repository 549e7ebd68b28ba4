/*
 * Converts between the window-state file's JSON text and a map of states keyed by window label,
 * and keeps that map in memory for WindowStateStore. Loading reads the file with a 1 MiB cap and
 * parses leniently, dropping whatever does not fit. Saving creates the folders and writes the
 * whole map back, indented by two spaces. The store loads once in its constructor and writes only
 * when remember is given a state that differs from the one it holds.
 */
#include "platform/core/window_state.h"

#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/os_error.h"

namespace platform {
namespace {

using base::Json;

std::optional<WindowState> parse_one(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // Accepts only JSON integers within ±1,000,000, so the narrowing to int cannot overflow. For
  // example, 2000000000 or 3.5 counts as a missing field and drops the entry.
  auto integer = [&](const char* key) -> std::optional<int> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    auto value = it->get<long long>();
    if (value < -1'000'000 || value > 1'000'000) return std::nullopt;
    return static_cast<int>(value);
  };
  auto boolean = [&](const char* key) -> std::optional<bool> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  auto width = integer("width"), height = integer("height"), x = integer("x"), y = integer("y");
  auto maximized = boolean("maximized"), visible = boolean("visible");
  auto decorated = boolean("decorated"), fullscreen = boolean("fullscreen");
  // All eight fields are required: any one that is missing or of the wrong type drops this entry,
  // not the file.
  if (!width || !height || !x || !y || !maximized || !visible || !decorated || !fullscreen) {
    return std::nullopt;
  }
  // Position may be negative, down to -1,000,000, but a size of zero or less makes the entry
  // unusable.
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return WindowState{*width, *height, *x, *y, *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  // Parsing without exceptions yields a discarded value on malformed text, which is not an object,
  // so a damaged file gives an empty map.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return states;
  for (const auto& [label, entry] : doc.items()) {
    // A bad entry is skipped and the other labels keep theirs.
    if (auto state = parse_one(entry)) states[label] = *state;
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  Json doc = Json::object();
  for (const auto& [label, s] : states) {
    doc[label] = Json{{"width", s.width},
                      {"height", s.height},
                      {"x", s.x},
                      {"y", s.y},
                      {"maximized", s.maximized},
                      {"visible", s.visible},
                      {"decorated", s.decorated},
                      {"fullscreen", s.fullscreen}};
  }
  return doc.dump(2);
}

WindowStates load_window_states(const std::filesystem::path& file) {
  // Far above any real file, which holds a few hundred bytes per window.
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  // Follows a symbolic link at the path; any failure to read, including a file over the limit,
  // yields no states.
  const auto text = base::read_small_file(AT_FDCWD, file, kLimit, /*follow_link=*/true);
  return text ? parse_window_states(*text) : WindowStates{};
}

base::Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code error;
  // The parent folders are created first, since the write cannot succeed without them; the failure
  // text comes from the system's error number.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return base::fail(base::os_error_text(error.value()));
  return base::write_file_atomically(file, serialize_window_states(states));
}

// states_ is loaded from file_, which works because file_ is declared first and so already holds
// the moved path.
WindowStateStore::WindowStateStore(std::filesystem::path file)
    : file_(std::move(file)), states_(load_window_states(file_)) {}

std::optional<WindowState> WindowStateStore::remembered(const std::string& label) const {
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

base::Status WindowStateStore::remember(const std::string& label, const WindowState& state) {
  auto it = states_.find(label);
  // An unchanged state writes nothing, so repeated reports of the same geometry cost no disk
  // writes. The map is updated before saving, so a failed save still leaves the new state in
  // memory.
  if (it != states_.end() && it->second == state) return base::ok();
  states_[label] = state;
  return save_window_states(file_, states_);
}

}  // namespace platform
