// The desktop notification facility: notifications shown by the desktop's notification service.
#pragma once

#include <string>

namespace platform {

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Shows one notification; returns at once. Nothing tells whether the desktop showed it.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace platform
