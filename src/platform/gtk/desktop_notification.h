// Desktop notifications through the session's notification service.
#pragma once

#include <string>
#include <utility>

#include "platform/notifier.h"

namespace platform::gtk {

// Asks the notification service to show one notification; returns at once. Without a service
// nothing is shown and nobody is told.
void show_desktop_notification(const std::string& app_name, const std::string& title,
                               const std::string& body);

class GtkNotifier final : public Notifier {
 public:
  explicit GtkNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  void notify(const std::string& title, const std::string& body) override {
    show_desktop_notification(app_name_, title, body);
  }

 private:
  std::string app_name_;
};

}  // namespace platform::gtk
