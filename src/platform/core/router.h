// The call router: what happens to one message of the page-side interface, from the gate's
// decision to the reply. The operation's name is looked up once in the registry; the operation
// then runs where it was registered to run. Arguments are checked against the size bound before
// they are parsed, and parsed on a worker thread unless they are small and the operation starts
// on the event-loop thread. The backend only reads the message and delivers the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/operations.h"

namespace platform {

// What the backend read from one message, and what the engine knows about its sender.
struct Message {
  std::string window_label;            // the window whose web view received it
  std::string page_url;                // what that web view showed when the message arrived
  std::optional<std::string> command;  // nothing when the message carried no string there
  std::optional<std::string> pass;
};

// Reads the message's arguments, JSON text, or nothing when it carried none. Called at most once,
// on the event-loop thread while the message is being received, and only for a call that the gate
// lets through: a refused page's arguments are never copied out of its message.
using ReadArgs = std::function<std::optional<std::string>()>;
// Delivers the reply envelope to the page. Called once, on the event-loop thread.
using Reply = std::function<void(const std::string& envelope)>;

class Router {
 public:
  // Arguments up to this many bytes of JSON text are parsed right on the event-loop thread, for
  // an operation that starts there: above the usual facility call (a URL, a short message), and
  // parsed in microseconds.
  static constexpr std::size_t kParseInPlaceLimit = 1024;

  // `app` must outlive the router. `operations` are the program's; the router adds the platform's
  // facility operations to them.
  Router(App& app, Operations operations);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router();

  // The pass that the backend hands to built-in pages in the top frame only. A call counts as
  // one from a built-in page when it carries the pass and the engine says the page is one.
  const std::string& pass() const { return pass_; }

  // Handles one message, on the event-loop thread; the reply may come later. A call whose
  // reply is still outstanding when the router goes is never answered.
  void receive(const Message& message, const ReadArgs& read_args, Reply reply);

 private:
  struct Pending;
  using PendingCall = std::shared_ptr<const Pending>;
  using Args = std::shared_ptr<const base::ArgsJson>;
  void parse_in_background(PendingCall call, std::string text);
  void start_on_event_loop(const PendingCall& call, const Args& args);
  void run_on_event_loop(const Pending& call, const base::ArgsJson& args);
  void choose_folder_then_run(const PendingCall& call, const Args& args);
  void run_in_background(PendingCall call, Args args, std::optional<std::string> chosen_folder);
  void finish(std::uint64_t id, const std::string& envelope);
  std::weak_ptr<const void> lifetime() const { return alive_; }

  App& app_;
  // Shared with the worker threads; never changed once the router is made.
  std::shared_ptr<const Operations> operations_;
  std::string pass_;
  std::map<std::uint64_t, Reply> pending_;  // calls that went to another thread or a dialog
  std::uint64_t next_id_ = 0;
  // Every closure that comes back to the event-loop thread checks this first.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// The text the page-side interface parses: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
// Text, rather than a value of the engine's, because the engine's transfer of an object between
// its processes does not keep the order of its members.
std::string reply_envelope(const base::Result<base::Json>& result);

}  // namespace platform
