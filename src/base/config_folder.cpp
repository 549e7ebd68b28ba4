/*
 * Finds the per-user configuration and state folders from the XDG variables, falling back to the
 * home folder taken from HOME or from the password database for the real user ID. Nothing is
 * cached, so each call reads the environment again. The application folder is the chosen base
 * joined with the application identifier.
 */
#include "base/config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace base {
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
  const long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no size, so a 16384-byte buffer is used instead.
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, a user with no entry, or an entry without a home folder all count as an
  // unknown home.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path path(found->pw_dir);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> user_config_base() {
  if (auto base = absolute_from_env("XDG_CONFIG_HOME")) return *base;
  // With HOME=/home/u and no XDG_CONFIG_HOME this gives /home/u/.config.
  if (auto home = home_folder()) return *home / ".config";
  return fail("the home folder of the user is unknown");
}

Result<std::filesystem::path> user_state_base() {
  if (auto base = absolute_from_env("XDG_STATE_HOME")) return *base;
  if (auto home = home_folder()) return *home / ".local" / "state";
  return fail("the home folder of the user is unknown");
}

// A plain join: base /home/u/.config and identifier x give /home/u/.config/x.
std::filesystem::path app_folder(const std::filesystem::path& base, std::string_view app_id) {
  return base / app_id;
}

Result<std::filesystem::path> app_config_folder(std::string_view app_id) {
  auto base = user_config_base();
  // The failure is passed on unchanged, kind included.
  if (!base) return base.failure();
  return app_folder(*base, app_id);
}

}  // namespace base
