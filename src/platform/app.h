// The running application as the shell and the facilities see it. The backend (gtk/) implements
// it; everything here is plain C++, so the router and the facility operations run without a
// window.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/window.h"

namespace platform {

// Queues `task` for the event-loop thread, where it runs only if `owner` still lives by then (and
// is dropped otherwise). Any thread may call it, also after the application is gone.
using PostToMain = std::function<void(std::weak_ptr<const void> owner, std::function<void()> task)>;

class App {
 public:
  virtual ~App() = default;

  // The window with this label, or nothing; look it up at the moment of use.
  virtual Window* window(std::string_view label) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;

  // Thread-safe.
  virtual const Context& context() const = 0;

  // The registered facilities; nothing for one that was not registered.
  virtual Opener* opener() = 0;
  virtual Dialogs* dialogs() = 0;
  virtual Notifier* notifier() = 0;

  // Installs `menu` as the menu bar of the application's windows; its custom items reach the
  // registered menu-event handlers. Call on the event-loop thread.
  virtual base::Status set_menu(const MenuBar& menu) = 0;
  // Shows the icon in the tray for the rest of the process. Call on the event-loop thread.
  virtual base::Status add_tray_icon(TrayIconDefinition icon) = 0;

  // Expires when the application goes: the owner to post work onto the event-loop thread with.
  virtual std::weak_ptr<const void> lifetime() const = 0;

  // The one way onto the event-loop thread. Thread-safe; a copy may be kept by any thread.
  virtual PostToMain main_thread() const = 0;
  // Runs `task` on a worker thread. Call on the event-loop thread.
  virtual void run_in_background(std::function<void()> task) = 0;
};

}  // namespace platform
