// The native reading of one call's text, as page_interface.js writes it.
#include "platform/core/page_interface.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The text splits at its first line feed for the pass and at its last for the arguments, so a name
// may hold line feeds of its own, e.g. "p\na\nb\n{}" gives pass "p", name "a\nb", arguments "{}";
// fewer than two line feeds gives nullopt.
TEST(CallText, SplitsPassNameAndArgumentsAtTheFirstAndLastLineFeed) {
  struct Case {
    const char* what;
    std::string_view text;
    std::optional<CallText> expected;
  };
  const Case cases[] = {
      {"a built-in page's call", "p4ss\nread_file\n{\"path\":\"a b\"}",
       CallText{"p4ss", "read_file", "{\"path\":\"a b\"}"}},
      {"a page without the pass", "\nlist_dir\n{}", CallText{"", "list_dir", "{}"}},
      {"a name with line feeds of its own", "p\na\nb\n{}", CallText{"p", "a\nb", "{}"}},
      {"no name", "p\n\n{}", CallText{"p", "", "{}"}},
      {"no arguments", "p\nx\n", CallText{"p", "x", ""}},
      {"one line feed", "p\nx", std::nullopt},
      {"none", "read_file", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CallText> parts = split_call_text(c.text);
    ASSERT_EQ(parts.has_value(), c.expected.has_value()) << c.what;
    // A correctly refused text has no parts to compare.
    if (!parts) continue;
    EXPECT_EQ(parts->pass, c.expected->pass) << c.what;
    EXPECT_EQ(parts->command, c.expected->command) << c.what;
    EXPECT_EQ(parts->args, c.expected->args) << c.what;
  }
}

}  // namespace
}  // namespace platform
