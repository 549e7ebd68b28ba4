/*
 * Parses accelerator text such as "CmdOrCtrl+Shift+S" into modifier flags and a key in its usual
 * spelling, and builds menu items with it. The text is split on "+": every part but the last must
 * name a modifier, and the last must name a key. The first unknown part fails the whole text, with
 * a message quoting both the text and that part.
 */
#include "platform/menu.h"

#include <array>
#include <cctype>
#include <utility>

namespace platform {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

constexpr std::array<std::string_view, 14> kNamedKeys = {
    "Home", "End",    "PageUp", "PageDown", "Insert", "Delete", "Backspace",
    "Tab",  "Escape", "Enter",  "Up",       "Down",   "Left",   "Right"};

// The key's canonical spelling, or nothing when it is no key we know.
std::optional<std::string> key_name(std::string_view key) {
  // One letter or digit is upper-cased: "s" gives "S".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])) != 0) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  }
  for (std::string_view named : kNamedKeys) {
    // Matched without regard to case but returned in the table's spelling: "pageup" gives
    // "PageUp".
    if (equals_ignoring_case(key, named)) return std::string(named);
  }
  if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      // Function keys F1 to F24, with leading zeros accepted: "f05" gives "F5", while "F0", "F25"
      // and "Fx" give nothing.
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

base::Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::string_view rest = text;
  while (true) {
    const auto plus = rest.find('+');
    const std::string_view part = rest.substr(0, plus);
    // With no "+" left, this part is the key; "Ctrl+" therefore ends with an empty key and fails
    // as unknown.
    if (plus == std::string_view::npos) {
      auto key = key_name(part);
      if (!key) {
        return base::fail("invalid accelerator `" + std::string(text) + "`: unknown key `" +
                          std::string(part) + "`");
      }
      accelerator.key = std::move(*key);
      return accelerator;
    }
    if (equals_ignoring_case(part, "CmdOrCtrl") || equals_ignoring_case(part, "CommandOrControl") ||
        equals_ignoring_case(part, "Ctrl") || equals_ignoring_case(part, "Control")) {
      // Four spellings all set the same primary flag; repeating a modifier only sets its flag
      // again.
      accelerator.primary = true;
    } else if (equals_ignoring_case(part, "Shift")) {
      accelerator.shift = true;
    } else if (equals_ignoring_case(part, "Alt")) {
      accelerator.alt = true;
    } else {
      return base::fail("invalid accelerator `" + std::string(text) + "`: unknown modifier `" +
                        std::string(part) + "`");
    }
    rest = rest.substr(plus + 1);
  }
}

base::Result<MenuItem> custom_item(std::string label, std::string id,
                                   std::string_view accelerator) {
  MenuItem item{MenuItem::Kind::kCustom, std::move(label), std::move(id), std::nullopt,
                std::nullopt};
  // Empty text means no accelerator; any other text must parse, or the item is not built.
  if (!accelerator.empty()) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.failure();
    item.accelerator = std::move(*parsed);
  }
  return item;
}

// A separator carries only its kind, with every other member left empty.
MenuItem separator() { return MenuItem{MenuItem::Kind::kSeparator, {}, {}, {}, {}}; }

MenuItem standard_item(MenuItem::Kind kind, std::string label) {
  return MenuItem{kind, std::move(label), {}, {}, {}};
}

MenuItem about_item(std::string label, AboutMetadata about) {
  return MenuItem{MenuItem::Kind::kAbout, std::move(label), {}, {}, std::move(about)};
}

}  // namespace platform
