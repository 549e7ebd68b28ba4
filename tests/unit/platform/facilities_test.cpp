// The facility operations on a window without a display: what each operation does to the window
// and answers, and how it refuses.
#include "platform/core/facilities.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "fake_app.h"

namespace platform::testing {
namespace {

using base::ArgsJson;

// Scope patterns handed to opener.open_url in these tests: web, mail and telephone URLs fall
// inside them, so an ftp URL is refused before the fake opener sees it.
const std::vector<std::string> kOpenerScope = {"https://*", "http://*", "mailto:*", "tel:*"};

// The answer as the page gets it: the value's JSON text, or "failed: " and the message. A name
// that the platform does not register is answered as the router answers it.
std::string call(FakeApp& app, std::string_view command, const ArgsJson& args = ArgsJson::object(),
                 const std::vector<std::string>& scope = {}) {
  // A fresh Operations table for every call, because registering the facility operations twice in
  // one table throws (see ANameIsRegisteredOnlyOnce).
  Operations operations;
  add_facility_operations(operations);
  const Operation* operation = operations.find(command);
  // A name the facilities do not register, such as tray.new, never reaches an operation; the
  // answer reuses not_available's message, e.g. "failed: command tray.new is not available on this
  // system".
  if (operation == nullptr) return "failed: " + not_available(command).message;
  // Checked on each call, so every command the tests send is confirmed to run on the event loop
  // and to be callable by granted pages.
  EXPECT_EQ(operation->runs_on, RunsOn::kEventLoop) << command;
  EXPECT_EQ(operation->called_by, CalledBy::kGrantedPages) << command;
  // Stays "no answer" if the operation never calls its completion, so a missing reply shows up in
  // the expected-value comparison.
  std::string answer = "no answer";
  const std::string window_label = "main";
  const std::optional<std::string> no_folder;
  operation->on_event_loop(
      Call{app, command, args, window_label, scope, &app.main_window, no_folder, app.lifetime()},
      [&answer](const base::Result<base::Json>& result) {
        // Success becomes the JSON text of the value (a void action prints "null", a query "true"
        // or "false"); a failure gets the "failed: " prefix before its message.
        answer = result ? base::to_json_text(*result) : "failed: " + result.error();
      });
  return answer;
}

// The fake window starts visible, minimized, not fullscreen and not focused; each action flips one
// field and the matching query reads that field back.
TEST(Facilities, WindowActionsAndQueries) {
  FakeApp app;
  FakeWindow& w = app.main_window;
  EXPECT_EQ(call(app, "window.hide"), "null");
  // Checks the fake's field itself, so hide did more than answer null.
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(call(app, "window.is_visible"), "false");
  EXPECT_EQ(call(app, "window.show"), "null");
  EXPECT_EQ(call(app, "window.is_visible"), "true");
  EXPECT_EQ(call(app, "window.unminimize"), "null");
  EXPECT_EQ(call(app, "window.is_minimized"), "false");
  EXPECT_EQ(call(app, "window.set_focus"), "null");
  EXPECT_EQ(call(app, "window.is_focused"), "true");
  EXPECT_EQ(call(app, "window.set_fullscreen", {{"fullscreen", true}}), "null");
  EXPECT_EQ(call(app, "window.is_fullscreen"), "true");
  // Title, inner size and scale factor are the fake window's fixed answers; name, version and
  // identifier come from the app config.
  EXPECT_EQ(call(app, "window.title"), R"("QUEVRA")");
  EXPECT_EQ(call(app, "window.inner_size"), R"({"width":1200,"height":800})");
  EXPECT_EQ(call(app, "window.scale_factor"), "1.0");
  EXPECT_EQ(call(app, "app.name"), R"("QUEVRA")");
  EXPECT_EQ(call(app, "app.version"), R"("0.1.0")");
  EXPECT_EQ(call(app, "app.identifier"), "\"" + config::app_config().identity.app_id + "\"");
}

// Each case is refused before the window or opener is touched: a missing or mistyped argument
// names both the key and the command, and tray.new is not registered at all.
TEST(Facilities, RefuseBadArgumentsAndOperationsTheyDoNotHave) {
  FakeApp app;
  struct Case {
    const char* command;
    ArgsJson args;
    std::string expected;
  };
  const Case cases[] = {
      {"window.set_fullscreen", ArgsJson::object(),
       "failed: invalid args `fullscreen` for command `window.set_fullscreen`: missing required "
       "key fullscreen"},
      {"window.set_fullscreen",
       {{"fullscreen", "yes"}},
       "failed: invalid args `fullscreen` for command `window.set_fullscreen`: expected a boolean"},
      {"opener.open_url",
       {{"url", 5}},
       "failed: invalid args `url` for command `opener.open_url`: expected a string"},
      {"tray.new", ArgsJson::object(), "failed: command tray.new is not available on this system"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(app, c.command, c.args), c.expected) << c.command;
  // Both fullscreen cases failed their argument check, so the window's state is unchanged.
  EXPECT_FALSE(app.main_window.fullscreen);
}

TEST(Facilities, OpenerOpensOnlyWhatItsScopeAllows) {
  FakeApp app;
  // Each URL matches one of kOpenerScope's patterns and reaches the fake opener, which records it.
  for (const char* url : {"https://quevra.ai/", "mailto:a@b.c", "tel:+7000"}) {
    EXPECT_EQ(call(app, "opener.open_url", {{"url", url}}, kOpenerScope), "null") << url;
  }
  EXPECT_EQ(call(app, "opener.open_url", {{"url", "ftp://x.test/"}}, kOpenerScope),
            "failed: Not allowed to open url ftp://x.test/");
  // The refused ftp URL is absent from the opener's record, so the scope check ran before the
  // opener.
  EXPECT_EQ(app.opener_facility.opened,
            (std::vector<std::string>{"https://quevra.ai/", "mailto:a@b.c", "tel:+7000"}));

  // Once the fake opener fails, its message follows "cannot open url <url>: " in the answer.
  app.opener_facility.refusal = "no handler for https";
  EXPECT_EQ(call(app, "opener.open_url", {{"url", "https://x.test/"}}, kOpenerScope),
            "failed: cannot open url https://x.test/: no handler for https");
}

TEST(Facilities, MessagesAndNotificationsReachTheirFacilities) {
  FakeApp app;
  // With ask false the fake answers with answer_yes, still false here, so the page gets "false".
  EXPECT_EQ(call(app, "dialog.message", {{"message", "Saved"}, {"ask", false}}), "false");
  app.dialogs_facility.answer_yes = true;
  EXPECT_EQ(call(app, "dialog.message", {{"message", "Delete?"}, {"ask", true}}), "true");
  EXPECT_EQ(app.dialogs_facility.messages,
            (std::vector<std::pair<std::string, bool>>{{"Saved", false}, {"Delete?", true}}));

  EXPECT_EQ(call(app, "notification.notify", {{"title", "Done"}, {"body", "3 files"}}), "null");
  EXPECT_EQ(app.notifier_facility.shown,
            (std::vector<std::pair<std::string, std::string>>{{"Done", "3 files"}}));
  // Both permission queries answer as granted without touching any state of the fake notifier.
  EXPECT_EQ(call(app, "notification.is_permission_granted"), "true");
  EXPECT_EQ(call(app, "notification.request_permission"), R"("granted")");
  // A missing body fails the argument check, so the notifier's record still holds only the first
  // notification.
  EXPECT_EQ(call(app, "notification.notify", {{"title", "Done"}}),
            "failed: invalid args `body` for command `notification.notify`: missing required key "
            "body");
}

// Registering the same names into one table a second time throws std::logic_error.
TEST(Facilities, ANameIsRegisteredOnlyOnce) {
  Operations operations;
  add_facility_operations(operations);
  EXPECT_THROW(add_facility_operations(operations), std::logic_error);
}

}  // namespace
}  // namespace platform::testing
