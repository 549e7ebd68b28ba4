// An application without a display for the platform's core: a window that only records its
// state, an opener and a folder chooser that the test answers, and the event-loop and worker
// queues run by hand, so a test sees exactly which work happens where.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/capability.h"
#include "platform/app.h"
#include "platform/core/gate.h"

namespace platform::testing {

// Holds its state in public fields the tests read and set directly; only title, size, scale factor
// and maximized are fixed answers.
class FakeWindow final : public Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void set_focus() override { focused = true; }
  void unminimize() override { minimized = false; }
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return false; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_focused() const override { return focused; }
  void set_fullscreen(bool on) override { fullscreen = on; }
  std::string title() const override { return "QUEVRA"; }
  Size inner_size() const override { return {1200, 800}; }
  double scale_factor() const override { return 1.0; }
  // Records every URL and always reports success; url() then answers the last recorded one, or ""
  // before any.
  bool navigate(std::string_view url) override {
    navigated.emplace_back(url);
    return true;
  }
  void reload() override {}
  std::string url() const override { return navigated.empty() ? "" : navigated.back(); }
  void eval(std::string_view script) override { evaluated.emplace_back(script); }

  // Starts visible but minimized, so both show and unminimize have a state to report back.
  bool visible = true, minimized = true, fullscreen = false, focused = false;
  std::vector<std::string> navigated;
  std::vector<std::string> evaluated;

 private:
  std::string label_ = "main";
};

// Records every URL it is asked to open, including ones it then refuses when refusal holds a
// message.
class FakeOpener final : public Opener {
 public:
  base::Status open_url(const std::string& url) override {
    opened.push_back(url);
    if (refusal) return base::fail(*refusal);
    return base::ok();
  }
  std::vector<std::string> opened;
  std::optional<std::string> refusal;
};

// Folder choosers always stay open until a test calls answer; message boxes answer at once unless
// hold_messages is set.
class FakeDialogs final : public Dialogs {
 public:
  void choose_folder(Window* /*parent*/, const FolderQuestion& question,
                     FolderChosen done) override {
    questions.push_back(question);
    open.push_back(std::move(done));
  }
  // Closes the oldest open chooser with `chosen`.
  void answer(std::optional<std::string> chosen) {
    // ASSERT in a void method returns from it, so answering with no chooser open fails the test
    // without calling anything.
    ASSERT_FALSE(open.empty()) << "no folder chooser is open";
    // The callback is moved out and popped before it runs, so a chooser opened from inside it
    // queues behind instead of being taken.
    auto done = std::move(open.front());
    open.pop_front();
    done(std::move(chosen));
  }
  // Answers at once with `answer_yes`, or, when `hold_messages`, keeps the box open until
  // `close_message`.
  void show_message(Window* /*parent*/, const std::string& message, bool ask,
                    MessageAnswered answered) override {
    messages.emplace_back(message, ask);
    if (hold_messages) {
      open_messages.push_back(std::move(answered));
    } else {
      answered(answer_yes);
    }
  }
  void close_message(bool yes) {
    // Same first-in, first-out order as answer: the oldest held box is closed first.
    ASSERT_FALSE(open_messages.empty()) << "no message box is open";
    auto answered = std::move(open_messages.front());
    open_messages.pop_front();
    answered(yes);
  }
  bool hold_messages = false;
  std::deque<MessageAnswered> open_messages;
  std::deque<FolderChosen> open;
  std::vector<FolderQuestion> questions;               // of every chooser shown
  std::vector<std::pair<std::string, bool>> messages;  // (message, ask)
  bool answer_yes = false;
};

class FakeNotifier final : public Notifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    shown.emplace_back(title, body);
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

class FakeApp final : public App {
 public:
  // Context uses the app config and grants compiled from the shipped capability JSON; if compiling
  // fails the test is marked failed and an empty GrantTable stands in.
  FakeApp() {
    context_.config = &config::app_config();
    auto grants = GrantTable::from_capability(base::Json::parse(config::kCapabilityJson));
    EXPECT_TRUE(grants) << grants.error();
    context_.grants =
        std::make_shared<const GrantTable>(grants ? std::move(*grants) : GrantTable{});
  }

  // Only "main" is found, and only while window_open is true; tests clear window_open to act as if
  // the window closed mid-call.
  Window* window(std::string_view label) override {
    return window_open && label == main_window.label() ? &main_window : nullptr;
  }
  void exit(int code) override { exit_code = code; }
  const Context& context() const override { return context_; }
  Opener* opener() override { return &opener_facility; }
  Dialogs* dialogs() override { return &dialogs_facility; }
  Notifier* notifier() override { return &notifier_facility; }
  base::Status set_menu(const MenuBar& menu) override {
    installed_menu = menu;
    return base::ok();
  }
  base::Status add_tray_icon(TrayIconDefinition icon) override {
    tray_icon = std::move(icon);
    return base::ok();
  }
  // A weak pointer to alive_, which expires only when this FakeApp is destroyed.
  std::weak_ptr<const void> lifetime() const override { return alive_; }
  // The posting function captures the queue's shared_ptr, and each posted task is wrapped so that
  // settle skips it if its owner has expired by then; this is how work for a destroyed router gets
  // dropped.
  PostToMain main_thread() const override {
    return [queue = event_loop_](std::weak_ptr<const void> owner, std::function<void()> task) {
      queue->push_back([owner = std::move(owner), task = std::move(task)] {
        if (!owner.expired()) task();
      });
    };
  }
  // Background work is only queued here; nothing runs until settle.
  void run_in_background(std::function<void()> task) override {
    workers_.push_back(std::move(task));
  }

  // Runs what is queued until nothing is left: worker tasks first, then the event loop's.
  void settle() {
    // Repeats until both queues are empty because a worker task can post to the event loop and an
    // event-loop task can queue more worker work, e.g. parse on a worker, then reply on the event
    // loop.
    while (!workers_.empty() || !event_loop_->empty()) {
      while (!workers_.empty()) {
        auto task = std::move(workers_.front());
        workers_.pop_front();
        // on_worker is true only around worker tasks, so commands and reply callbacks can tell
        // which queue ran them.
        on_worker = true;
        task();
        on_worker = false;
      }
      while (!event_loop_->empty()) {
        auto task = std::move(event_loop_->front());
        event_loop_->pop_front();
        task();
      }
    }
  }
  std::size_t queued_on_workers() const { return workers_.size(); }
  std::size_t queued_on_event_loop() const { return event_loop_->size(); }

  FakeWindow main_window;
  bool window_open = true;
  FakeOpener opener_facility;
  FakeDialogs dialogs_facility;
  FakeNotifier notifier_facility;
  std::optional<MenuBar> installed_menu;
  std::optional<TrayIconDefinition> tray_icon;
  std::optional<int> exit_code;
  bool on_worker = false;  // true while a worker task runs

 private:
  Context context_;
  // The owner object whose weak pointer lifetime() hands out.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::deque<std::function<void()>> workers_;
  // Held by shared_ptr so the functions returned by main_thread can keep pushing to it.
  std::shared_ptr<std::deque<std::function<void()>>> event_loop_ =
      std::make_shared<std::deque<std::function<void()>>>();
};

}  // namespace platform::testing
