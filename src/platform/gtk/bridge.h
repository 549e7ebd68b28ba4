// The IPC bridge: the one door between page script and native code. Every page gets the global
// object window.__QUEVRA__ with invoke(command, args); every call passes the permission gate
// before anything runs.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "platform/app.h"
#include "platform/core/gate.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class GtkApp;
class MainWindow;

class Bridge {
 public:
  explicit Bridge(GtkApp& app);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge() = default;

  // Injects the page interface into every page of the content manager and answers its calls.
  // `label` names the window whose web view uses `manager`; `view` is asked for its address.
  void attach(WebKitUserContentManager* manager, const std::string& label, WebKitWebView* view);

  // Whether an address belongs to the local asset origin.
  bool is_local_url(const char* uri) const;

 private:
  struct Attachment;
  static gboolean message_cb(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer attachment);
  void handle(Attachment& from, JSCValue* message, WebKitScriptMessageReply* reply);
  bool token_matches(const char* sent) const;
  // Answers in the JavaScript context of the message. (A context of our own would also register
  // with the engine's remote inspector, which then stops serving automation sessions.)
  static void answer(WebKitScriptMessageReply* reply, JSCContext* context,
                     const CommandResult& result);

  GtkApp& app_;
  std::string token_;  // handed only to built-in pages in the top frame
};

}  // namespace platform::gtk
