#include "platform/gtk/bridge.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include <sys/random.h>

#include "platform/gtk/facilities.h"
#include "platform/gtk/gtk_app.h"

namespace platform::gtk {

extern const std::string_view kBridgeScript;  // bridge.js, embedded at build time

namespace {

constexpr char kChannel[] = "quevra";
constexpr char kPassMark[] = "@PASS@";

std::string random_pass() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string script_with_pass(const std::string& pass) {
  std::string script(kBridgeScript);
  script.replace(script.find(kPassMark), std::strlen(kPassMark), pass);
  return script;
}

// A call on its way to a worker thread and back.
struct PendingCall {
  GtkApp* app;
  std::string command;
  Json args;
  WebKitScriptMessageReply* reply;  // one reference, dropped when the call is freed
  GObjectPtr<JSCContext> context;   // the message's context, for the answer
  CommandResult result = CommandResult::failure("the command did not run");

  PendingCall(GtkApp* app, std::string command, Json args, WebKitScriptMessageReply* reply,
              GObjectPtr<JSCContext> context)
      : app(app),
        command(std::move(command)),
        args(std::move(args)),
        reply(reply),
        context(std::move(context)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() { webkit_script_message_reply_unref(reply); }
};

std::string string_property(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

struct Bridge::Attachment {
  Bridge* bridge;
  std::string label;
  WebKitWebView* view;  // weak: the view owns the content manager that owns this attachment
};

Bridge::Bridge(GtkApp& app) : app_(app), token_(random_pass()) {}

bool Bridge::is_local_url(const char* uri) const {
  if (uri == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool local = scheme != nullptr && host != nullptr &&
                     app_.context().config->local_scheme == scheme &&
                     std::strcmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return local;
}

bool Bridge::token_matches(const char* sent) const {
  return sent != nullptr && constant_time_equal(sent, token_);
}

void Bridge::attach(WebKitUserContentManager* manager, const std::string& label,
                    WebKitWebView* view) {
  const std::string everywhere = script_with_pass("");
  auto generic =
      webkit_user_script_new(everywhere.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, generic);
  webkit_user_script_unref(generic);

  // Built-in pages in the top frame only: a frame of another origin inside a built-in page, and
  // a built-in page inside a frame of another origin, never see the pass.
  const std::string local_pattern = app_.context().config->local_origin + "*";
  const char* allow[] = {local_pattern.c_str(), nullptr};
  const std::string trusted = script_with_pass(token_);
  auto local = webkit_user_script_new(trusted.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, local);
  webkit_user_script_unref(local);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
  g_signal_connect_data(
      manager, "script-message-with-reply-received::quevra", G_CALLBACK(message_cb),
      new Attachment{this, label, view},
      [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags(0));
}

gboolean Bridge::message_cb(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer attachment) {
  auto* from = static_cast<Attachment*>(attachment);
  from->bridge->handle(*from, message, reply);
  return TRUE;
}

void Bridge::handle(Attachment& from, JSCValue* message, WebKitScriptMessageReply* reply) {
  // What the engine knows about the caller is read first and synchronously: the address of the
  // page the view shows right now. A page that calls and then navigates is still judged by its
  // own address.
  Caller caller;
  caller.window_label = from.label;
  const char* uri = from.view != nullptr ? webkit_web_view_get_uri(from.view) : nullptr;
  caller.url = uri != nullptr ? uri : "";

  std::string command;
  std::string pass;
  Json args = Json::object();
  bool well_formed = jsc_value_is_object(message);
  if (well_formed) {
    command = string_property(message, "command");
    pass = string_property(message, "pass");
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
    GCharPtr json(value ? jsc_value_to_json(value.get(), 0) : nullptr);
    args = json ? Json::parse(json.get(), nullptr, /*allow_exceptions=*/false) : Json::object();
    well_formed = !command.empty() && !args.is_discarded();
  }
  caller.local = is_local_url(caller.url.c_str()) && token_matches(pass.c_str());

  if (!well_formed) {
    answer(reply, jsc_value_get_context(message),
           CommandResult::failure("invalid call: expected a command name and an object"));
    return;
  }

  const auto& handler = app_.registrations().commands;
  const bool own = handler && handler->handles(command);
  const Decision decision = decide(app_.context().grants, command, caller, own);
  switch (decision.kind) {
    case Decision::Kind::kRefuse:
      answer(reply, jsc_value_get_context(message), CommandResult::failure(decision.refusal));
      return;
    case Decision::Kind::kRunFacility: {
      Window* window = app_.window(from.label);
      answer(reply, jsc_value_get_context(message),
             window != nullptr ? call_facility(app_, *window, command, args, decision.scope)
                               : CommandResult::failure("window not found"));
      return;
    }
    case Decision::Kind::kRunOwnCommand:
      break;
  }

  // The program's own commands touch the disk and run programs: they run on a worker thread so
  // the window never waits for them, and answer back on the event-loop thread.
  auto* call = new PendingCall(&app_, std::move(command), std::move(args),
                               webkit_script_message_reply_ref(reply),
                               GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)));
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<PendingCall*>(g_task_get_task_data(G_TASK(result)));
        answer(done->reply, done->context.get(), done->result);
      },
      nullptr);
  g_task_set_task_data(task, call, [](gpointer data) { delete static_cast<PendingCall*>(data); });
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<PendingCall*>(data);
    try {
      work->result =
          work->app->registrations().commands->run(*work->app, work->command, work->args);
    } catch (const std::exception& e) {
      work->result = CommandResult::failure(std::string("internal error: ") + e.what());
    }
  });
  g_object_unref(task);
}

void Bridge::answer(WebKitScriptMessageReply* reply, JSCContext* context,
                    const CommandResult& result) {
  // The page gets an envelope, so that its promise rejects with the plain message text.
  Json envelope = result.ok() ? Json{{"ok", true}, {"value", result.json}}
                              : Json{{"ok", false}, {"error", *result.error}};
  const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace platform::gtk
