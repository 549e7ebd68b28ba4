#include "platform/core/window_state.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "platform/json.h"

namespace platform {
namespace {

std::optional<WindowState> parse_one(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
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
  if (!width || !height || !x || !y || !maximized || !visible || !decorated || !fullscreen) {
    return std::nullopt;
  }
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return WindowState{*width, *height, *x, *y, *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return states;
  for (const auto& [label, entry] : doc.items()) {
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
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_window_states(text.str());
}

bool save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  auto temp = file;
  temp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << serialize_window_states(states);
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace platform
