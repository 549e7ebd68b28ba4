#include "platform/gtk/dialogs.h"

#include <gtk/gtk.h>

#include "glib/owned.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/message_dialog.h"

namespace platform::gtk {
namespace {

// What a chooser carries until it closes; freed with the chooser.
struct Pending {
  Dialogs::FolderChosen done;
};

void folder_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // The reference the chooser was created with; giving it back frees the pending answer too.
  glib::Owned<GtkNativeDialog> created(dialog);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A folder from the portal may have no local path, only a URI.
    glib::Owned<gchar> file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    glib::Owned<gchar> uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
    if (file) {
      chosen = file.get();
    } else if (uri) {
      chosen = uri.get();
    }
  }
  Dialogs::FolderChosen done = std::move(pending->done);
  created.reset();
  done(std::move(chosen));
}

}  // namespace

void GtkDialogs::choose_folder(Window* parent, const FolderQuestion& question, FolderChosen done) {
  auto* window = dynamic_cast<MainWindow*>(parent);
  // Without a title the chooser would take the program's name; without a folder it would open
  // on the recent files, where a typed path is only completed and cannot be chosen.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(question.title.empty() ? nullptr : question.title.c_str(),
                                  window != nullptr ? window->gtk_window() : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (!question.start_folder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), question.start_folder.c_str());
  }
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(folder_response_cb), new Pending{std::move(done)},
      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDialogs::show_message(Window* parent, const std::string& message, bool ask,
                              MessageAnswered answered) {
  auto* window = dynamic_cast<MainWindow*>(parent);
  show_message_dialog(window != nullptr ? window->gtk_window() : nullptr, title_, message, ask,
                      std::move(answered));
}

}  // namespace platform::gtk
