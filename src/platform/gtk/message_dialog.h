// The native replacements of a page's alert and confirm: a message box, or a yes/no question,
// modal to the page's window.
#pragma once

#include <string>

#include <gtk/gtk.h>

namespace platform::gtk {

// Shows the message (with Yes and No when `ask`) over `parent` and waits for it while the event
// loop goes on. True only for Yes (or OK for a message); closing the box or Escape answers false.
bool run_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                        bool ask);

}  // namespace platform::gtk
