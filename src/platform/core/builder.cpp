// Registration of everything the application is built from. The backend implements Builder::run.
#include <algorithm>

#include "platform/builder.h"

namespace platform {

// A linear search over the registrations; a facility registered twice is in the list twice but is
// found just the same.
bool BuilderState::has(Facility facility) const {
  return std::find(facilities.begin(), facilities.end(), facility) != facilities.end();
}

// Each facility call appends to the list, so it keeps the program's call order, and a repeated
// call replaces the earlier hook.
Builder& Builder::single_instance(SecondInstanceHook on_second_instance) {
  state_.facilities.push_back(Facility::kSingleInstance);
  state_.on_second_instance = std::move(on_second_instance);
  return *this;
}

Builder& Builder::window_state(std::string file_name) {
  state_.facilities.push_back(Facility::kWindowState);
  state_.window_state_file = std::move(file_name);
  return *this;
}

Builder& Builder::opener() {
  state_.facilities.push_back(Facility::kOpener);
  return *this;
}

Builder& Builder::notification() {
  state_.facilities.push_back(Facility::kNotification);
  return *this;
}

Builder& Builder::dialog() {
  state_.facilities.push_back(Facility::kDialog);
  return *this;
}

// Replaces any operations set earlier rather than merging with them.
Builder& Builder::operations(Operations operations) {
  state_.operations = std::move(operations);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  state_.setup = std::move(hook);
  return *this;
}

// Unlike the single hooks, menu handlers accumulate, so every handler registered is kept in order.
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  state_.menu_handlers.push_back(std::move(handler));
  return *this;
}

Builder& Builder::on_load_failed(LoadFailedHook hook) {
  state_.on_load_failed = std::move(hook);
  return *this;
}

}  // namespace platform
