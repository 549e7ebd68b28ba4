// The opener facility over GIO: the user's default program for each kind of address.
#pragma once

#include "platform/opener.h"

namespace platform::gtk {

class GtkOpener final : public Opener {
 public:
  base::Status open_url(const std::string& url) override;
};

}  // namespace platform::gtk
