#include "platform/gtk/message_dialog.h"

namespace platform::gtk {

bool run_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                        bool ask) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
      "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
}

}  // namespace platform::gtk
