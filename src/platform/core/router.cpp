#include "platform/core/router.h"

#include <array>
#include <exception>
#include <random>
#include <utility>

#include "base/args.h"
#include "platform/core/facilities.h"
#include "platform/core/gate.h"
#include "platform/core/updater_facility.h"

namespace platform {
namespace {

constexpr char kInvalidCall[] =
    "invalid call: expected a command name and its arguments as JSON text";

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
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string run_command(const CommandHandler& commands, const std::string& name,
                        const base::ArgsJson& args, const std::optional<std::string>& chosen) {
  try {
    return reply_envelope(commands.run(name, args, chosen));
  } catch (const std::exception& error) {
    return reply_envelope(base::fail(std::string("internal error: ") + error.what()));
  }
}

}  // namespace

struct Router::Call {
  std::uint64_t id;
  std::string command;
  std::string window_label;
  Decision decision;
};

std::string reply_envelope(const base::Result<base::Json>& result) {
  // Written out rather than built as one document, so the value is not copied.
  if (!result) return R"({"ok":false,"error":)" + base::to_json_text(result.error()) + "}";
  return R"({"ok":true,"value":)" + base::to_json_text(*result) + "}";
}

Router::Router(App& app, std::optional<CommandHandler> commands)
    : app_(app),
      commands_(commands ? std::make_shared<const CommandHandler>(std::move(*commands)) : nullptr),
      argument_limit_(commands_ ? commands_->argument_limit : kDefaultArgumentLimit),
      pass_(random_pass()) {}

Router::~Router() = default;

void Router::receive(const Message& message, const ReadArgs& read_args, Reply reply) {
  if (!message.command || message.command->empty()) {
    reply(reply_envelope(base::fail(kInvalidCall)));
    return;
  }
  const std::string& command = *message.command;

  // Judged by what the engine says about the page; the pass only tells the built-in page's own
  // top-frame script from anything else running under its address.
  Caller caller;
  caller.window_label = message.window_label;
  caller.url = message.page_url;
  caller.local = is_local_address(message.page_url, app_.context().config->local_scheme) &&
                 message.pass && constant_time_equal(*message.pass, pass_);
  const bool own = commands_ && commands_->handles(command);
  Decision decision = decide(app_.context().grants, command, caller, own);
  if (decision.kind == Decision::Kind::kRefuse) {
    reply(reply_envelope(base::fail(decision.refusal)));
    return;
  }

  std::optional<std::string> args_text = read_args ? read_args() : std::nullopt;
  if (!args_text) {
    reply(reply_envelope(base::fail(kInvalidCall)));
    return;
  }
  if (args_text->size() > argument_limit_) {
    reply(reply_envelope(base::ArgReader::refuse_all(
        command, "arguments too large (" + std::to_string(args_text->size()) +
                     " bytes of JSON text; limit " + std::to_string(argument_limit_) + " bytes)")));
    return;
  }

  const std::uint64_t id = next_id_++;
  pending_.emplace(id, std::move(reply));
  auto call =
      std::make_shared<const Call>(Call{id, command, message.window_label, std::move(decision)});

  // Parsing a large text takes a while: never on the event-loop thread.
  app_.run_in_background([this, call, text = std::move(*args_text), post = app_.main_thread(),
                          owner = lifetime(), commands = commands_]() mutable {
    auto parsed = base::parse_args_json(text);
    std::string().swap(text);
    if (!parsed) {
      post(owner, [this, id = call->id] { finish(id, reply_envelope(base::fail(kInvalidCall))); });
      return;
    }
    auto args = std::make_shared<const base::ArgsJson>(std::move(*parsed));
    if (call->decision.kind == Decision::Kind::kRunFacility &&
        is_updater_operation(call->command)) {
      // The updater waits on the network: it answers from this worker thread.
      std::string envelope =
          reply_envelope(call_updater(app_, owner, call->window_label, call->command, *args));
      post(owner, [this, id = call->id, envelope = std::move(envelope)] { finish(id, envelope); });
    } else if (call->decision.kind == Decision::Kind::kRunFacility) {
      post(owner, [this, call, args] { run_facility(*call, *args); });
    } else if (commands->asks_for_folder && commands->asks_for_folder(call->command)) {
      post(owner, [this, call, args] { choose_folder_then_run(call, args); });
    } else {
      std::string envelope = run_command(*commands, call->command, *args, std::nullopt);
      post(owner, [this, id = call->id, envelope = std::move(envelope)] { finish(id, envelope); });
    }
  });
}

void Router::run_facility(const Call& call, const base::ArgsJson& args) {
  Window* window = app_.window(call.window_label);
  if (window == nullptr) {
    finish(call.id, reply_envelope(base::fail("window not found")));
    return;
  }
  call_facility(app_, *window, call.command, args, call.decision.scope,
                [this, owner = lifetime(), id = call.id](const base::Result<base::Json>& result) {
                  if (owner.expired()) return;
                  finish(id, reply_envelope(result));
                });
}

void Router::choose_folder_then_run(std::shared_ptr<const Call> call,
                                    std::shared_ptr<const base::ArgsJson> args) {
  Dialogs* dialogs = app_.dialogs();
  if (dialogs == nullptr) {
    run_in_background(std::move(call), std::move(args), std::nullopt);
    return;
  }
  const Dialogs::FolderQuestion question =
      commands_->folder_question ? commands_->folder_question() : Dialogs::FolderQuestion{};
  dialogs->choose_folder(app_.window(call->window_label), question,
                         [this, owner = lifetime(), call, args](std::optional<std::string> chosen) {
                           if (owner.expired()) return;
                           run_in_background(call, args, std::move(chosen));
                         });
}

void Router::run_in_background(std::shared_ptr<const Call> call,
                               std::shared_ptr<const base::ArgsJson> args,
                               std::optional<std::string> chosen_folder) {
  app_.run_in_background([this, call = std::move(call), args = std::move(args),
                          chosen = std::move(chosen_folder), post = app_.main_thread(),
                          owner = lifetime(), commands = commands_] {
    std::string envelope = run_command(*commands, call->command, *args, chosen);
    post(owner, [this, id = call->id, envelope = std::move(envelope)] { finish(id, envelope); });
  });
}

void Router::finish(std::uint64_t id, const std::string& envelope) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Reply reply = std::move(it->second);
  pending_.erase(it);
  reply(envelope);
}

}  // namespace platform
