// Accelerators as the menu definitions write them.
#include <gtest/gtest.h>

#include "platform/menu.h"

namespace platform {
namespace {

// Modifier names are read case-insensitively, CmdOrCtrl and Ctrl set the same first flag, and a
// single-letter key comes back upper-cased, e.g. "cmdorctrl+l" gives key "L".
TEST(ParseAccelerator, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    Accelerator expected;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Q", {true, false, false, "Q"}},
      {"CmdOrCtrl+Home", {true, false, false, "Home"}},
      {"cmdorctrl+l", {true, false, false, "L"}},
      {"F11", {false, false, false, "F11"}},
      {"Ctrl+Shift+Alt+F5", {true, true, true, "F5"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Each error quotes the whole text and names the part that failed: an unknown modifier, an empty
// key after "+", F25, or a two-letter key.
TEST(ParseAccelerator, NamesWhatItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hyper+Q", "invalid accelerator `Hyper+Q`: unknown modifier `Hyper`"},
      {"CmdOrCtrl+", "invalid accelerator `CmdOrCtrl+`: unknown key ``"},
      {"F25", "invalid accelerator `F25`: unknown key `F25`"},
      {"CmdOrCtrl+QQ", "invalid accelerator `CmdOrCtrl+QQ`: unknown key `QQ`"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message);
  }
}

}  // namespace
}  // namespace platform
