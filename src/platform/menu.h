// Menus as plain data: the application's menu bar and the tray icon with its menu. The shell
// describes them here; a backend draws them and reports clicks back by item id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/context.h"

namespace platform {

// What the About box shows.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::string copyright;  // the legal-notice line
  std::string website;
  std::string website_label;
};

// A keyboard shortcut: "CmdOrCtrl+Q", "Shift+F5", "F11". CmdOrCtrl is the Ctrl key here.
struct Accelerator {
  bool primary = false;
  bool shift = false;
  bool alt = false;
  std::string key;  // "Q", "Home", "F11": one character, or a named key

  bool operator==(const Accelerator&) const = default;
};

// The accelerator written in `text`, or the reason it is not one.
base::Result<Accelerator> parse_accelerator(std::string_view text);

struct MenuItem {
  enum class Kind { kCustom, kSeparator, kCut, kCopy, kPaste, kSelectAll, kAbout };
  Kind kind = Kind::kCustom;
  std::string label;
  std::string id;  // custom items only: handed to the menu-event handler
  std::optional<Accelerator> accelerator;
  std::optional<AboutMetadata> about;  // About items only
};

// A custom item; fails when the accelerator does not parse.
base::Result<MenuItem> custom_item(std::string label, std::string id, std::string_view accelerator);
MenuItem separator();
MenuItem standard_item(MenuItem::Kind kind, std::string label);
MenuItem about_item(std::string label, AboutMetadata about);

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

// A mouse event on the tray icon.
struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kLeft, kRight, kMiddle };
  enum class State { kUp, kDown };
  Kind kind = Kind::kClick;
  Button button = Button::kLeft;
  State state = State::kUp;
};

class App;

struct TrayIconDefinition {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(App&, std::string_view id)> on_menu_event;
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
};

}  // namespace platform
