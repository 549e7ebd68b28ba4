/*
 * Checks the gate against the compiled capability document: decide() answers each combination of
 * command name, caller and own-command flag with a kind, and refusals carry one fixed message. The
 * opener test takes the scope from a kRunFacility decision and checks which URLs url_in_scope
 * admits. Further cases show that GrantTable::from_capability rejects malformed documents with a
 * message, and that glob_match matches whole text only.
 */
#include "platform/core/gate.h"

#include <gtest/gtest.h>

#include "config/capability.h"

namespace platform {
namespace {

using base::Json;

// A failed load marks the test failed and returns an empty table, so later checks fail instead of
// dereferencing an empty result.
GrantTable compiled_table() {
  auto table = GrantTable::from_capability(Json::parse(config::kCapabilityJson));
  EXPECT_TRUE(table) << table.error();
  return table ? *table : GrantTable{};
}

// The two callers share window and label but differ in the third field and their URL: the built-in
// local page against the web app.
Caller local_page() { return Caller{"main", "main", true, "quevra://localhost/local.html"}; }
Caller web_app() { return Caller{"main", "main", false, "https://quevra.ai/chat"}; }

TEST(Gate, DecidesEveryKindOfCall) {
  const GrantTable table = compiled_table();
  using K = Decision::Kind;
  struct Case {
    const char* command;
    Caller caller;
    bool own;
    K expected;
  };
  // The local page as before, but in a window labelled "settings", which is refused window.show.
  Caller other_window = local_page();
  other_window.window_label = "settings";
  const Case cases[] = {
      {"read_file", local_page(), true, K::kRunOwnCommand},
      {"read_file", web_app(), true, K::kRefuse},
      {"get_api_key", web_app(), true, K::kRefuse},
      {"window.show", local_page(), false, K::kRunFacility},
      {"window.hide", local_page(), false, K::kRunFacility},
      {"window.set_fullscreen", local_page(), false, K::kRunFacility},
      {"window.show", web_app(), false, K::kRefuse},
      {"window.show", other_window, false, K::kRefuse},
      {"window.close", local_page(), false, K::kRefuse},
      {"window.set_title", local_page(), false, K::kRefuse},
      {"window.create", local_page(), false, K::kRefuse},
      {"webview.clear_all_browsing_data", local_page(), false, K::kRefuse},
      {"opener.open_path", local_page(), false, K::kRefuse},
      {"notification.notify", web_app(), false, K::kRefuse},
      {"", local_page(), false, K::kRefuse},
  };
  for (const Case& c : cases) {
    // The last argument tells the gate whether the name is one of the program's own commands
    // (read_file, get_api_key) or a facility operation.
    const Decision d = decide(table, c.command, c.caller, c.own);
    EXPECT_EQ(d.kind, c.expected) << c.command << " from " << c.caller.url;
    if (c.expected == K::kRefuse) {
      // Every refusal, the empty name included, has the form "Command <name> not allowed by ACL".
      EXPECT_EQ(d.refusal, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(Gate, OpenerScopeAllowsWebMailAndTelephoneOnly) {
  const Decision d = decide(compiled_table(), "opener.open_url", local_page(), false);
  ASSERT_EQ(d.kind, Decision::Kind::kRunFacility);
  for (const char* url : {"https://quevra.ai", "http://x.test/a?b", "mailto:a@b.c", "tel:+7000"}) {
    EXPECT_TRUE(url_in_scope(url, d.scope)) << url;
  }
  for (const char* url : {"ftp://x.test/", "file:///etc/passwd", "javascript:alert(1)",
                          "HTTPS://upper.test", "quevra://localhost/"}) {
    EXPECT_FALSE(url_in_scope(url, d.scope)) << url;
  }
}

TEST(Gate, CapabilityDocumentsThatGrantWrongly) {
  const char* bad[] = {
      R"([])",
      R"({"windows": ["main"], "local": false, "permissions": {}})",
      R"({"windows": "main", "local": true, "permissions": {}})",
      R"({"windows": ["main"], "local": true, "permissions": {"window": "show"}})",
      R"({"windows": ["main"], "local": true, "permissions": {"window": ["show"]},
          "scopes": {"opener.open_url": ["https://*"]}})",
  };
  // Every document must fail to load and name why in a non-empty error.
  for (const char* text : bad) {
    const auto table = GrantTable::from_capability(Json::parse(text));
    ASSERT_FALSE(table) << text;
    EXPECT_FALSE(table.error().empty()) << text;
  }
}

TEST(Glob, MatchesWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},          {"main", "main2", false},
      {"ma*", "main", true},           {"*", "", true},
      {"m?in", "main", true},          {"*n", "main", true},
      {"a*b*c", "axxbyyc", true},      {"a*b*c", "axxbyy", false},
      {"https://*", "https:/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern;
}

}  // namespace
}  // namespace platform
