// The per-user configuration base folder, found afresh on every call so that a changed
// environment is seen at once.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "settings.h"

namespace local_ide {
namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_from_env("HOME")) return home;
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path path(found->pw_dir);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

ConfigBaseLocator xdg_config_base() {
  return []() -> Result<std::filesystem::path> {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules require.
    if (auto base = absolute_from_env("XDG_CONFIG_HOME")) return *base;
    if (auto home = home_folder()) return *home / ".config";
    return fail("the home folder of the user is unknown");
  };
}

}  // namespace local_ide
