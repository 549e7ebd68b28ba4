#include "platform/gtk/message_dialog.h"

#include <utility>

namespace platform::gtk {
namespace {

// What an open box carries; freed with the box, whichever way it goes.
struct OpenMessage {
  std::function<void(bool yes)> answered;

  void answer(bool yes) {
    // Taken out first: the answer may close more windows, and runs only once.
    if (auto done = std::exchange(answered, nullptr)) done(yes);
  }
};

void message_response_cb(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<OpenMessage*>(data)->answer(response == GTK_RESPONSE_YES ||
                                          response == GTK_RESPONSE_OK);
  // The box is the toolkit's own until now: destroying it frees the OpenMessage as well.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The box is going without an answer: its window was destroyed (it goes with its parent) or the
// program is shutting down. The page still gets its answer, a no.
void message_destroy_cb(GtkWidget*, gpointer data) {
  static_cast<OpenMessage*>(data)->answer(false);
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                         bool ask, std::function<void(bool yes)> answered) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      ask ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
      "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* open = new OpenMessage{std::move(answered)};
  g_signal_connect(dialog, "response", G_CALLBACK(message_response_cb), open);
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(message_destroy_cb), open,
      [](gpointer data, GClosure*) { delete static_cast<OpenMessage*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace platform::gtk
