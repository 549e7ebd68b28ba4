// One message of the page-side interface through the call router: the gate, the bound on the
// argument text, the JSON reader and the argument reader of the commands, and the reply envelope.
// The program's own commands are played by a stand-in that only reads its arguments, so nothing
// is opened, written or run.
//
// Input: one mode byte (bit 0: the call carries the page's pass, bit 1: it comes from a built-in
// page), then the command name, a newline and the argument text.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/json.h"
#include "config/app_config.h"
#include "config/capability.h"
#include "fuzz_check.h"
#include "platform/app.h"
#include "platform/core/gate.h"
#include "platform/core/router.h"
#include "platform/operations.h"

namespace {

// Small, so that inputs of a few hundred bytes reach both sides of the bound.
constexpr std::size_t kArgumentLimit = 256;
constexpr const char* kKeys[] = {"path", "content", "program", "args", "apiKey", "baseUrl"};

class HeadlessApp final : public platform::App {
 public:
  HeadlessApp() {
    context_.config = &config::app_config();
    auto grants = platform::GrantTable::from_capability(base::Json::parse(config::kCapabilityJson));
    if (!grants) fuzz::broken("the capability does not load", grants.error());
    context_.grants = std::make_shared<const platform::GrantTable>(std::move(*grants));
  }
  platform::Window* window(std::string_view /*label*/) override { return nullptr; }
  void exit(int /*code*/) override {}
  const platform::Context& context() const override { return context_; }
  platform::Opener* opener() override { return nullptr; }
  platform::Dialogs* dialogs() override { return nullptr; }
  platform::Notifier* notifier() override { return nullptr; }
  base::Status set_menu(const platform::MenuBar& /*menu*/) override { return base::ok(); }
  base::Status add_tray_icon(platform::TrayIconDefinition /*icon*/) override { return base::ok(); }
  std::weak_ptr<const void> lifetime() const override { return alive_; }
  platform::PostToMain main_thread() const override {
    return [queue = queue_](std::weak_ptr<const void> owner, std::function<void()> task) {
      queue->push_back([owner = std::move(owner), task = std::move(task)] {
        if (!owner.expired()) task();
      });
    };
  }
  void run_in_background(std::function<void()> task) override {
    queue_->push_back(std::move(task));
  }
  void settle() {
    while (!queue_->empty()) {
      auto task = std::move(queue_->front());
      queue_->pop_front();
      task();
    }
  }

 private:
  platform::Context context_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::shared_ptr<std::deque<std::function<void()>>> queue_ =
      std::make_shared<std::deque<std::function<void()>>>();
};

// What the stand-in command saw, for the checks after the call.
struct Seen {
  int runs = 0;
  std::optional<base::ArgsJson> args;
};

// Reads every argument the commands read, each in every way they read one, and answers with what
// it read: reading must refuse with a message or succeed, never throw.
base::Result<base::Json> read_arguments(std::string_view name, const base::ArgsJson& args) {
  const base::ArgReader reader(name, args);
  if (auto whole = reader.check_object(); !whole) return whole.failure();
  base::Json answer = base::Json::object();
  for (const char* key : kKeys) {
    base::Json read = base::Json::array();
    if (auto text = reader.string(key)) {
      read.push_back(*text);
    } else {
      read.push_back(text.error());
    }
    if (auto flag = reader.boolean(key)) read.push_back(*flag);
    if (auto list = reader.string_list(key)) read.push_back(*list);
    if (auto maybe = reader.optional_string(key); maybe && *maybe) read.push_back(**maybe);
    answer[key] = std::move(read);
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const auto parts = fuzz::pieces(fuzz::as_text(data + 1, size - 1), '\n', 2);
  const std::string command(parts[0]);
  const std::optional<std::string> args_text =
      parts.size() > 1 ? std::optional<std::string>(parts[1]) : std::nullopt;

  static HeadlessApp app;
  Seen seen;
  platform::Operations operations;
  for (const char* name : {"list_dir", "write_file"}) {
    platform::Operation operation;
    operation.name = name;
    operation.called_by = platform::CalledBy::kBuiltInPages;
    operation.runs_on = platform::RunsOn::kWorker;
    operation.on_worker = [&seen](const platform::Call& call) {
      ++seen.runs;
      seen.args = call.args;
      return read_arguments(call.name, call.args);
    };
    operations.add(std::move(operation));
  }
  operations.set_argument_limit(kArgumentLimit);
  platform::Router router(app, std::move(operations));

  const bool local_page = (mode & 2U) != 0;
  platform::Message message{"main",
                            local_page ? app.context().config->local_origin + "local.html"
                                       : std::string("https://quevra.ai/chat"),
                            command,
                            (mode & 1U) != 0 ? router.pass() : std::string("0123456789abcdef")};
  std::optional<std::string> envelope;
  int replies = 0;
  router.receive(
      message, [&] { return std::optional<std::string>(args_text); },
      [&](const std::string& text) {
        ++replies;
        envelope = text;
      });
  app.settle();

  // Exactly one reply, and it is an envelope the page can read.
  fuzz::check(replies == 1, "a call was not answered exactly once", command);
  const auto reply = base::parse_args_json(*envelope);
  fuzz::check(reply && reply->is_object() && reply->contains("ok"), "a reply is not an envelope",
              *envelope);
  const bool ok = (*reply)["ok"] == true;
  fuzz::check(ok ? reply->contains("value") : (*reply)["error"].is_string(),
              "an envelope without its value or error", *envelope);

  // Any bytes at all, not UTF-8 included, become JSON text that reads back as one string.
  const auto raw = base::parse_args_json(base::to_json_text(base::Json(args_text.value_or(""))));
  fuzz::check(raw && raw->is_string(), "text as JSON does not read back as a string");

  const bool own = command == "list_dir" || command == "write_file";
  const bool allowed = own && local_page && (mode & 1U) != 0;
  if (!allowed) {
    fuzz::check(seen.runs == 0, "a command ran for a caller the gate refuses", command);
    return 0;
  }
  if (!args_text) {
    fuzz::check(seen.runs == 0 && !ok, "a call without argument text ran");
    return 0;
  }
  if (args_text->size() > kArgumentLimit) {
    fuzz::check(seen.runs == 0, "arguments beyond the bound were read");
    fuzz::check((*reply)["error"] ==
                    "invalid args for command `" + command + "`: arguments too large (" +
                        std::to_string(args_text->size()) + " bytes of JSON text; limit 256 bytes)",
                "an unexpected refusal of large arguments", *envelope);
    return 0;
  }
  const auto parsed = base::parse_args_json(*args_text);
  fuzz::check(seen.runs == (parsed ? 1 : 0), "the command ran other than once for valid JSON");
  if (!parsed) return 0;
  fuzz::check(seen.args == *parsed, "the command got other arguments than the page sent");
  // Whatever the reply holds survives the trip to text and back unchanged.
  if (ok) {
    const auto value = base::parse_args_json(base::to_json_text((*reply)["value"]));
    fuzz::check(value && *value == (*reply)["value"], "a reply value does not read back");
  }
  return 0;
}
