// The opener facility: hands addresses to the system's default program for them.
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens `url` with the user's default program; the failure is the system's reason.
  virtual base::Status open_url(const std::string& url) = 0;
};

}  // namespace platform
