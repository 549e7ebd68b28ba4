/*
 * Keeps the registry of operations by name, refusing duplicates, and words the failure for a
 * granted command that nothing here implements.
 */
#include "platform/operations.h"

#include <stdexcept>

namespace platform {

void Operations::add(Operation operation) {
  if (table_.contains(operation.name)) {
    throw std::logic_error("operation registered twice: " + operation.name);
  }
  // The name is copied first because the operation itself is moved into the same emplace call.
  std::string name = operation.name;
  table_.emplace(std::move(name), std::move(operation));
}

const Operation* Operations::find(std::string_view name) const {
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> Operations::names() const {
  std::vector<std::string_view> names;
  names.reserve(table_.size());
  for (const auto& [name, _] : table_) names.emplace_back(name);
  return names;
}

base::Failure not_available(std::string_view name) {
  return base::fail("command " + std::string(name) + " is not available on this system");
}

}  // namespace platform
