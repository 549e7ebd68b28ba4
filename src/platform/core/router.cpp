/*
 * Routes page calls. receive checks the name, asks the gate with a Caller built from what the
 * engine reports, reads and size-checks the arguments, then parks the reply under a fresh id in
 * pending_. Small arguments for event-loop operations are parsed in place. Worker operations and
 * large texts are parsed on a background thread, which either runs the worker operation there or
 * posts back to start it on the event loop, going through a folder chooser first where the
 * operation asks for one. Every path ends in finish, which sends the JSON envelope once; later
 * steps check the router's lifetime token first.
 */
#include "platform/core/router.h"

#include <array>
#include <exception>
#include <random>
#include <utility>

#include "base/args.h"
#include "platform/core/facilities.h"
#include "platform/core/gate.h"

namespace platform {
namespace {

constexpr char kInvalidCall[] =
    "invalid call: expected a command name and its arguments as JSON text";

// Eight 32-bit draws, each written as eight hex digits from the top nibble down, give a
// 64-character lowercase hexadecimal pass.
std::string random_pass() {
  std::random_device source;  // the system's own random source
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string pass;
  for (int i = 0; i < 8; ++i) {
    const auto word = static_cast<std::uint32_t>(source());
    for (int shift = 28; shift >= 0; shift -= 4) pass += kHex[(word >> shift) & 0xfU];
  }
  return pass;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Every byte is compared whatever the earlier ones held, so the time taken depends only on the
  // length.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Granted, but implemented by nothing here: answered on the event-loop thread like any facility.
const Operation& unimplemented() {
  static const Operation kUnimplemented = [] {
    Operation operation;
    operation.on_event_loop = [](const Call& call, const Answer& answer) {
      answer(not_available(call.name));
    };
    return operation;
  }();
  return kUnimplemented;
}

// Runs a worker operation to completion, on the calling worker thread.
std::string run_on_worker(App& app, const Operation& operation, std::string_view name,
                          const std::string& window_label, const std::vector<std::string>& scope,
                          const base::ArgsJson& args, const std::optional<std::string>& chosen,
                          std::weak_ptr<const void> owner) {
  // An exception from the operation becomes an error envelope, "internal error: " followed by its
  // message, instead of leaving the thread.
  try {
    return reply_envelope(operation.on_worker(
        Call{app, name, args, window_label, scope, nullptr, chosen, std::move(owner)}));
  } catch (const std::exception& error) {
    return reply_envelope(base::fail(std::string("internal error: ") + error.what()));
  }
}

Operations with_facilities(Operations operations) {
  // Facilities are added to the program's operations before the registry is shared; a facility
  // name that the program also registers makes add throw.
  add_facility_operations(operations);
  return operations;
}

}  // namespace

// One call in flight: what the later steps need once the message itself is gone.
struct Router::Pending {
  std::uint64_t id;
  std::string name;
  std::string window_label;
  std::vector<std::string> scope;  // joined scopes of the grants that let it through
  const Operation* operation;      // lives as long as the registry
};

std::string reply_envelope(const base::Result<base::Json>& result) {
  // Written out rather than built as one document, so the value is not copied.
  if (!result) return R"({"ok":false,"error":)" + base::to_json_text(result.error()) + "}";
  return R"({"ok":true,"value":)" + base::to_json_text(*result) + "}";
}

// The pass is drawn once per router. The registry becomes shared so that background tasks can keep
// it alive.
Router::Router(App& app, Operations operations)
    : app_(app),
      operations_(std::make_shared<const Operations>(with_facilities(std::move(operations)))),
      pass_(random_pass()) {}

Router::~Router() = default;

void Router::receive(const Message& message, const ReadArgs& read_args, Reply reply) {
  if (!message.command || message.command->empty()) {
    reply(reply_envelope(base::fail(kInvalidCall)));
    return;
  }
  const std::string& name = *message.command;
  const Operation* operation = operations_->find(name);

  // Judged by what the engine says about the page; the pass only tells the built-in page's own
  // top-frame script from anything else running under its address.
  Caller caller;
  caller.window_label = message.window_label;
  caller.url = message.page_url;
  // The caller is local only when both hold: the address is on the local asset origin and the
  // message carries the exact pass. Either one alone gives a non-local caller.
  caller.local = is_local_address(message.page_url, app_.context().config->local_scheme) &&
                 message.pass && constant_time_equal(*message.pass, pass_);
  // An unknown name is not an own command, so it can still pass the gate as a granted facility.
  const bool own = operation != nullptr && operation->called_by == CalledBy::kBuiltInPages;
  Decision decision = decide(*app_.context().grants, name, caller, own);
  if (decision.kind == Decision::Kind::kRefuse) {
    reply(reply_envelope(base::fail(decision.refusal)));
    return;
  }

  // Arguments are read only after the gate lets the call through; a missing reader or no text
  // makes it an invalid call.
  std::optional<std::string> args_text = read_args ? read_args() : std::nullopt;
  if (!args_text) {
    reply(reply_envelope(base::fail(kInvalidCall)));
    return;
  }
  const std::size_t limit = operations_->argument_limit();
  // Refused before any parsing, so oversized text never reaches the parser.
  if (args_text->size() > limit) {
    reply(reply_envelope(base::ArgReader::refuse_all(
        name, "arguments too large (" + std::to_string(args_text->size()) +
                  " bytes of JSON text; limit " + std::to_string(limit) + " bytes)")));
    return;
  }

  // A granted name with no registered operation is answered "not available" instead of being
  // refused.
  if (operation == nullptr) operation = &unimplemented();
  const std::uint64_t id = next_id_++;
  // From here on, every outcome must go through finish with this id, which is what sends the
  // reply.
  pending_.emplace(id, std::move(reply));
  auto call = std::make_shared<const Pending>(
      Pending{id, name, message.window_label, std::move(decision.scope), operation});

  // Parsing a large text takes a while: never on the event-loop thread.
  if (operation->runs_on == RunsOn::kWorker || args_text->size() > kParseInPlaceLimit) {
    // Both worker operations and texts over kParseInPlaceLimit take this path.
    parse_in_background(std::move(call), std::move(*args_text));
    return;
  }
  // Small texts for event-loop operations are parsed right here and started without a thread hop.
  auto parsed = base::parse_args_json(*args_text);
  if (!parsed) {
    finish(id, reply_envelope(base::fail(kInvalidCall)));
    return;
  }
  start_on_event_loop(call, std::make_shared<const base::ArgsJson>(std::move(*parsed)));
}

void Router::parse_in_background(PendingCall call, std::string text) {
  // The worker keeps the registry alive, and reaches the router only through the event loop.
  app_.run_in_background([this, &app = app_, call = std::move(call), text = std::move(text),
                          post = app_.main_thread(), owner = lifetime(),
                          operations = operations_]() mutable {
    auto parsed = base::parse_args_json(text);
    // Swapping with an empty string releases the text's memory now, before a possibly long worker
    // operation runs.
    std::string().swap(text);
    if (!parsed) {
      // Results come back only through post with the owner token, so this thread never calls the
      // router directly; the captured registry keeps call->operation valid meanwhile.
      post(owner, [this, id = call->id] { finish(id, reply_envelope(base::fail(kInvalidCall))); });
      return;
    }
    auto args = std::make_shared<const base::ArgsJson>(std::move(*parsed));
    if (call->operation->runs_on == RunsOn::kWorker) {
      std::string envelope = run_on_worker(app, *call->operation, call->name, call->window_label,
                                           call->scope, *args, std::nullopt, owner);
      post(owner, [this, id = call->id, envelope = std::move(envelope)] { finish(id, envelope); });
      return;
    }
    // Event-loop operations go back to the main thread to start, with the parsed arguments shared
    // rather than copied.
    post(owner, [this, call, args] { start_on_event_loop(call, args); });
  });
}

void Router::start_on_event_loop(const PendingCall& call, const Args& args) {
  if (call->operation->runs_on == RunsOn::kFolderChooserThenWorker) {
    choose_folder_then_run(call, args);
  } else {
    run_on_event_loop(*call, *args);
  }
}

void Router::run_on_event_loop(const Pending& call, const base::ArgsJson& args) {
  Window* window = app_.window(call.window_label);
  // The window may have closed since the call arrived; the call then fails with "window not
  // found".
  if (window == nullptr) {
    finish(call.id, reply_envelope(base::fail("window not found")));
    return;
  }
  const std::optional<std::string> no_folder;
  call.operation->on_event_loop(
      Call{app_, call.name, args, call.window_label, call.scope, window, no_folder, lifetime()},
      [this, owner = lifetime(), id = call.id](const base::Result<base::Json>& result) {
        // The router may be gone by the time a later answer, such as a dialog's, arrives; the
        // answer is then dropped.
        if (owner.expired()) return;
        finish(id, reply_envelope(result));
      });
}

void Router::choose_folder_then_run(const PendingCall& call, const Args& args) {
  Dialogs* dialogs = app_.dialogs();
  if (dialogs == nullptr) {
    // Without dialogs the operation still runs, with no folder chosen.
    run_in_background(call, args, std::nullopt);
    return;
  }
  const Operation& operation = *call->operation;
  const Dialogs::FolderQuestion question =
      operation.folder_question ? operation.folder_question() : Dialogs::FolderQuestion{};
  dialogs->choose_folder(app_.window(call->window_label), question,
                         [this, owner = lifetime(), call, args](std::optional<std::string> chosen) {
                           // If the router is gone the choice is dropped; otherwise whatever the
                           // chooser gives, a folder or nothing, is passed on unchanged.
                           if (owner.expired()) return;
                           run_in_background(call, args, std::move(chosen));
                         });
}

void Router::run_in_background(PendingCall call, Args args,
                               std::optional<std::string> chosen_folder) {
  app_.run_in_background([this, &app = app_, call = std::move(call), args = std::move(args),
                          chosen = std::move(chosen_folder), post = app_.main_thread(),
                          owner = lifetime(), operations = operations_] {
    std::string envelope = run_on_worker(app, *call->operation, call->name, call->window_label,
                                         call->scope, *args, chosen, owner);
    post(owner, [this, id = call->id, envelope = std::move(envelope)] { finish(id, envelope); });
  });
}
void Router::finish(std::uint64_t id, const std::string& envelope) {
  auto it = pending_.find(id);
  // An id that is already finished, or was never pending, is ignored, so each reply is sent at
  // most once.
  if (it == pending_.end()) return;
  Reply reply = std::move(it->second);
  pending_.erase(it);
  // Called only after the entry is erased, so the table is already up to date if the reply leads
  // back into the router.
  reply(envelope);
}

}  // namespace platform
