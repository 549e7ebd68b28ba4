// The call router without a display: the gate's decision, the size bound, where the work runs,
// the folder chooser, and the reply text.
#include "platform/core/router.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "fake_app.h"

namespace platform::testing {
namespace {

using base::ArgsJson;
using base::Json;

// Argument limit in bytes of JSON text set on the registered commands; the limit test sends
// exactly this many and one more.
constexpr std::size_t kLimit = 4096;
constexpr char kLocalPage[] = "quevra://localhost/local.html";

// The program's own commands as the router sees them: "echo" answers its arguments in a record,
// "pick" asks for a folder, "boom" throws. Each run notes whether it ran on a worker.
struct Commands {
  std::vector<std::string> ran;
  std::optional<std::string> chosen;
  std::string start_folder = "/home/u";  // where the next chooser opens
  bool all_on_workers = true;

  Operations operations(FakeApp& app) {
    // Records each name; all_on_workers stays true only while every run has had on_worker set.
    const auto run = [this, &app](const Call& call) -> base::Result<Json> {
      ran.emplace_back(call.name);
      all_on_workers = all_on_workers && app.on_worker;
      if (call.name == "boom") throw std::runtime_error("exploded");
      if (call.name == "pick") {
        chosen = call.chosen_folder;
        // A cancelled chooser leaves chosen_folder empty, and the command answers JSON null.
        if (!call.chosen_folder) return Json(nullptr);
        return Json{{"root", *call.chosen_folder}, {"name", "project"}};
      }
      // Members are built zebra, args, alpha so the reply test can show this record keeps its
      // insertion order.
      return Json{{"zebra", 1}, {"args", Json(call.args)}, {"alpha", 2}};
    };
    Operations registered;
    for (const char* name : {"echo", "pick", "boom"}) {
      Operation operation;
      operation.name = name;
      operation.called_by = CalledBy::kBuiltInPages;
      // Only pick opens the folder chooser first and then runs on a worker; the others go straight
      // to a worker.
      operation.runs_on =
          operation.name == "pick" ? RunsOn::kFolderChooserThenWorker : RunsOn::kWorker;
      operation.on_worker = run;
      if (operation.name == "pick") {
        // Reads start_folder each time a chooser opens, so changing it between two picks changes
        // only the later question.
        operation.folder_question = [this] {
          return Dialogs::FolderQuestion{"Open a folder", start_folder};
        };
      }
      registered.add(std::move(operation));
    }
    registered.set_argument_limit(kLimit);
    return registered;
  }
};

class RouterTest : public ::testing::Test {
 protected:
  // Held by unique_ptr so tests can destroy the router while work is in flight and check that its
  // replies are dropped.
  RouterTest() : router_(std::make_unique<Router>(app_, commands_.operations(app_))) {}

  // Sends one message as the local page's own script would (unless told otherwise); returns the
  // reply once everything queued has run, or "(no reply)".
  std::string send(const std::string& command, std::optional<std::string> args = "{}",
                   const std::string& url = kLocalPage, std::optional<std::string> pass = {}) {
    // Starts the call, then runs both queues until nothing is left, so the reply (if any) has
    // arrived.
    start(command, std::move(args), url, std::move(pass));
    app_.settle();
    return reply_.value_or("(no reply)");
  }

  void start(const std::string& command, std::optional<std::string> args = "{}",
             const std::string& url = kLocalPage, std::optional<std::string> pass = {}) {
    reply_.reset();
    // Without an explicit pass, the router's own pass is sent, as a built-in page's script would
    // send it.
    Message message{"main", url, command, pass ? pass : router_->pass()};
    router_->receive(
        message, [args] { return args; },
        [this](const std::string& envelope) {
          // Each call may be answered once, and only from the event loop, never inside a worker
          // task.
          EXPECT_FALSE(reply_) << "answered twice";
          EXPECT_FALSE(app_.on_worker) << "answered off the event loop";
          reply_ = envelope;
        });
  }

  FakeApp app_;
  Commands commands_;
  std::unique_ptr<Router> router_;
  std::optional<std::string> reply_;
};

// The single reply for a missing name, arguments that are not text, or arguments that are not
// JSON.
const std::string kInvalidCall =
    R"({"ok":false,"error":"invalid call: expected a command name and its arguments as JSON text"})";

TEST_F(RouterTest, AnswersWithTheEnvelopeTextKeepingMemberOrder) {
  // The arguments come back with keys in order "a", "b" after parsing, while the record the
  // command builds keeps zebra, args, alpha.
  EXPECT_EQ(send("echo", R"({"b":1,"a":[true,null]})"),
            R"({"ok":true,"value":{"zebra":1,"args":{"a":[true,null],"b":1},"alpha":2}})");
  EXPECT_EQ(send("window.is_visible"), R"({"ok":true,"value":true})");
  EXPECT_EQ(send("window.set_fullscreen", R"({"fullscreen":"x"})"),
            R"({"ok":false,"error":"invalid args `fullscreen` for command )"
            R"(`window.set_fullscreen`: expected a boolean"})");
  // A thrown exception becomes an error reply "internal error: " followed by its message.
  EXPECT_EQ(send("boom"), R"({"ok":false,"error":"internal error: exploded"})");
  EXPECT_TRUE(commands_.all_on_workers);
}

TEST_F(RouterTest, RefusesBeforeAnythingRuns) {
  struct Case {
    const char* what;
    std::string command;
    std::optional<std::string> args;
    std::string url;
    std::optional<std::string> pass;
    std::string expected;
  };
  const std::string refused = R"({"ok":false,"error":"Command echo not allowed by ACL"})";
  const Case cases[] = {
      {"the web app", "echo", "{}", "https://quevra.ai/chat", {}, refused},
      {"a built-in page without the pass", "echo", "{}", kLocalPage, "0", refused},
      {"another port", "echo", "{}", "quevra://localhost:80/local.html", {}, refused},
      {"another host", "echo", "{}", "quevra://localhost.evil/x", {}, refused},
      {"a user before the host", "echo", "{}", "quevra://u@localhost/", {}, refused},
      {"no command", "", "{}", kLocalPage, {}, kInvalidCall},
      {"arguments that are not text", "echo", std::nullopt, kLocalPage, {}, kInvalidCall},
      {"arguments that are not JSON", "echo", "{path:", kLocalPage, {}, kInvalidCall},
      {"a facility operation nobody granted",
       "window.close",
       "{}",
       kLocalPage,
       {},
       R"({"ok":false,"error":"Command window.close not allowed by ACL"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(c.command, c.args, c.url, c.pass), c.expected) << c.what;
  }
  // Every refusal happened before any command ran.
  EXPECT_TRUE(commands_.ran.empty());
}

TEST_F(RouterTest, ArgumentsOverTheLimitAreRefusedUnparsedAtOnce) {
  // Two brackets, two quotes and kLimit - 4 letters make exactly 4096 bytes, which passes.
  const std::string at_limit = "[\"" + std::string(kLimit - 4, 'x') + "\"]";
  EXPECT_EQ(send("echo", at_limit).substr(0, 11), R"({"ok":true,)");

  // One trailing space makes 4097 bytes; the reply is set inside start, before settle, and no
  // worker is queued.
  start("echo", at_limit + " ");
  // Answered at once, with nothing handed to a worker.
  EXPECT_EQ(app_.queued_on_workers(), 0U);
  EXPECT_EQ(reply_, R"({"ok":false,"error":"invalid args for command `echo`: arguments too )"
                    R"x(large (4097 bytes of JSON text; limit 4096 bytes)"})x");
  // Only the first echo ran; the oversized one never reached the command.
  EXPECT_EQ(commands_.ran.size(), 1U);
}

TEST_F(RouterTest, ParsesAndRunsOffTheEventLoop) {
  // Small arguments for a worker command are still parsed and run on a worker, so nothing is
  // answered until settle.
  start("echo", R"({"a":1})");
  EXPECT_FALSE(reply_);
  EXPECT_EQ(app_.queued_on_workers(), 1U);
  EXPECT_EQ(app_.queued_on_event_loop(), 0U);
  app_.settle();
  EXPECT_TRUE(reply_);
  EXPECT_TRUE(commands_.all_on_workers);
}

TEST_F(RouterTest, WhatStartsOnTheEventLoopStartsThereAtOnceWhenItsArgumentsAreSmall) {
  // A small-argument event-loop facility is answered inside start, with no settle and no worker.
  start("window.set_fullscreen", R"({"fullscreen":true})");
  EXPECT_EQ(reply_, R"({"ok":true,"value":null})");
  EXPECT_EQ(app_.queued_on_workers(), 0U);
  // A granted name that nothing implements is answered the same way.
  start("tray.new");
  EXPECT_EQ(reply_, R"({"ok":false,"error":"command tray.new is not available on this system"})");
  // The chooser opens before anything else is queued.
  start("pick");
  EXPECT_EQ(app_.dialogs_facility.open.size(), 1U);
  EXPECT_EQ(app_.queued_on_workers(), 0U);
  app_.dialogs_facility.answer(std::nullopt);
  app_.settle();

  // Larger arguments are parsed on a worker first.
  const std::string large =
      R"({"fullscreen":false,"padding":")" + std::string(Router::kParseInPlaceLimit, ' ') + "\"}";
  start("window.set_fullscreen", large);
  EXPECT_FALSE(reply_);
  EXPECT_EQ(app_.queued_on_workers(), 1U);
  app_.settle();
  EXPECT_EQ(reply_, R"({"ok":true,"value":null})");
  EXPECT_FALSE(app_.main_window.fullscreen);
}

TEST_F(RouterTest, TheFolderChooserHoldsNoWorkerWhileOpen) {
  // While the chooser is open nothing waits on the workers and no reply has been sent.
  start("pick");
  app_.settle();
  ASSERT_EQ(app_.dialogs_facility.open.size(), 1U);
  EXPECT_EQ(app_.queued_on_workers(), 0U);
  EXPECT_FALSE(reply_);

  app_.dialogs_facility.answer("/home/u/project");
  app_.settle();
  EXPECT_EQ(reply_, R"({"ok":true,"value":{"root":"/home/u/project","name":"project"}})");

  // The second pick's chooser is still open when send returns, so there is no reply yet.
  EXPECT_EQ(send("pick"), "(no reply)");
  app_.dialogs_facility.answer(std::nullopt);
  app_.settle();
  EXPECT_EQ(reply_, R"({"ok":true,"value":null})");
  // The cancelled pick ran with no folder, which the run function recorded as nullopt.
  EXPECT_EQ(commands_.chosen, std::nullopt);
  EXPECT_TRUE(commands_.all_on_workers);
}

TEST_F(RouterTest, EachChooserAsksForItsTitleAndStartingFolderAsItOpens) {
  start("pick");
  app_.settle();
  app_.dialogs_facility.answer("/home/u/work/project");
  app_.settle();
  // Changed only after the first chooser has closed, to show the second question is built when the
  // second chooser opens.
  commands_.start_folder = "/home/u/work";
  start("pick");
  app_.settle();
  app_.dialogs_facility.answer(std::nullopt);
  app_.settle();
  const auto& asked = app_.dialogs_facility.questions;
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[0].title, "Open a folder");
  EXPECT_EQ(asked[0].start_folder, "/home/u");
  EXPECT_EQ(asked[1].start_folder, "/home/u/work");
}

TEST_F(RouterTest, AnOpenMessageBoxHoldsNothingElseUp) {
  // confirm() waits for the user without a nested event loop: other calls are answered
  // meanwhile, and the confirm itself when its box closes.
  app_.dialogs_facility.hold_messages = true;
  start("dialog.message", R"({"message":"Delete?","ask":true})");
  app_.settle();
  ASSERT_EQ(app_.dialogs_facility.open_messages.size(), 1U);
  EXPECT_FALSE(reply_);
  // Another call is answered in full while the first box is still open.
  EXPECT_EQ(send("window.is_visible"), R"({"ok":true,"value":true})");

  start("dialog.message", R"({"message":"Delete?","ask":true})");
  app_.settle();
  // Boxes close oldest first, so the first close answers the first confirm; each answer arrives
  // directly from close_message.
  app_.dialogs_facility.close_message(true);  // the first box
  EXPECT_EQ(reply_, R"({"ok":true,"value":true})");
  reply_.reset();
  app_.dialogs_facility.close_message(false);
  EXPECT_EQ(reply_, R"({"ok":true,"value":false})");

  // A box that closes after the router has gone answers nobody.
  start("dialog.message", R"({"message":"Quit?","ask":true})");
  app_.settle();
  // The fake still runs the box's callback after the router is destroyed, yet no reply reaches the
  // page.
  router_.reset();
  app_.dialogs_facility.close_message(true);
  EXPECT_FALSE(reply_);
}

TEST_F(RouterTest, WorkThatComesBackAfterTheRouterIsGoneIsDropped) {
  // The router is destroyed with echo still queued on a worker: the command still runs, but no
  // reply arrives.
  start("echo");
  router_.reset();
  app_.settle();
  EXPECT_EQ(commands_.ran, std::vector<std::string>{"echo"});
  EXPECT_FALSE(reply_);

  router_ = std::make_unique<Router>(app_, commands_.operations(app_));
  start("pick");
  app_.settle();
  router_.reset();
  // A chooser answered after its router is gone runs nothing: ran still lists only echo.
  app_.dialogs_facility.answer("/x");
  app_.settle();
  EXPECT_EQ(commands_.ran, std::vector<std::string>{"echo"});
  EXPECT_FALSE(reply_);
}

TEST_F(RouterTest, AWindowThatClosedMeanwhileIsNotFound) {
  // Arguments too long to parse on the event loop keep the call in flight while the window closes.
  start("window.show", R"({"padding":")" + std::string(Router::kParseInPlaceLimit, ' ') + R"("})");
  app_.window_open = false;
  app_.settle();
  EXPECT_EQ(reply_, R"({"ok":false,"error":"window not found"})");
}

}  // namespace
}  // namespace platform::testing
