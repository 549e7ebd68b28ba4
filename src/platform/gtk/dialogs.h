// The dialog facility over GTK's native dialogs (the desktop portal's where one is in use).
#pragma once

#include <string>
#include <utility>

#include "platform/dialogs.h"

namespace platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(std::string title) : title_(std::move(title)) {}
  void choose_folder(Window* parent, const FolderQuestion& question, FolderChosen done) override;
  void show_message(Window* parent, const std::string& message, bool ask,
                    MessageAnswered answered) override;

 private:
  std::string title_;
};

}  // namespace platform::gtk
