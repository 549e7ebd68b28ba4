// The dialog facility over GTK's native dialogs (the desktop portal's where one is in use).
#pragma once

#include "platform/dialogs.h"

namespace platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  void choose_folder(Window* parent, FolderChosen done) override;
};

}  // namespace platform::gtk
