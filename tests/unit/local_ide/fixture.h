// What the workspace tests share: a temporary project folder built by each test, and a command
// context that runs the dispatcher on it without any desktop facility.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "local_ide/beneath.h"
#include "local_ide/commands.h"
#include "local_ide/journal.h"
#include "local_ide/pick_folder.h"
#include "local_ide/settings.h"

namespace local_ide::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quevra-ide-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical from the start, so expected paths compare equal to what the commands report.
    path_ = fs::canonical(pattern);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // Folders made unreadable by a test must become removable again.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes `bytes` to `path`, creating its folders.
inline void put_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A protected store that keeps the key in memory.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> lookup() override { return key; }
  base::Status store(const std::string& new_key) override {
    key = new_key;
    return base::ok();
  }
  base::Status clear() override {
    key.reset();
    return base::ok();
  }
  std::optional<std::string> key;
};

// A project folder "project" inside a temporary folder (so tests can place things beside it, out
// of the project), the shared root state and a dispatcher context on them.
class Workspace {
 public:
  Workspace()
      : project(temp.path() / "project"),
        outside(temp.path() / "outside"),
        settings([this] { return base::Result<fs::path>(temp.path() / "config"); }, "test.quevra",
                 secrets),
        journal([this] { return base::Result<fs::path>(temp.path() / "state"); }, "test.quevra"),
        context{root, chosen, settings, journal} {
    fs::create_directories(project);
    fs::create_directories(outside);
  }

  // Opens the project folder as a successful pick would.
  void open() {
    const auto opened = open_folder(root, project.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
  }

  base::Result<Json> call(std::string_view command, const Json& args = Json::object()) {
    auto result = dispatch(command, args, context);
    if (!result) return base::fail("(not a command: " + std::string(command) + ")");
    return std::move(*result);
  }

  TempDir temp;
  fs::path project;
  fs::path outside;
  ProjectRoot root;
  MemorySecretStore secrets;
  SettingsStore settings;
  ChangeJournal journal;
  std::optional<std::string> chosen;
  CommandContext context;
};

// Both ways of resolving a path beneath the project folder, which must confine alike.
inline constexpr std::array<Resolution, 2> kResolutions = {Resolution::kKernel, Resolution::kWalk};

// Pins one way of resolving while alive.
class PinnedResolution {
 public:
  explicit PinnedResolution(Resolution resolution) : resolution_(resolution) {
    force_resolution_for_testing(resolution);
  }
  PinnedResolution(const PinnedResolution&) = delete;
  PinnedResolution& operator=(const PinnedResolution&) = delete;
  ~PinnedResolution() { force_resolution_for_testing(std::nullopt); }

  friend std::ostream& operator<<(std::ostream& out, const PinnedResolution& pinned) {
    return out << (pinned.resolution_ == Resolution::kKernel ? "(kernel resolution)"
                                                             : "(walk resolution)");
  }

 private:
  Resolution resolution_;
};

// Drops the capabilities that let root read any file or folder, for the calling thread, while
// alive; so the permission cases also hold when the tests run as root.
class WithoutReadOverride {
 public:
  WithoutReadOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_.data()) != 0) return;
    auto lowered = saved_;
    const unsigned mask = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
    lowered[0].effective &= ~mask;
    active_ = ::syscall(SYS_capset, &header_, lowered.data()) == 0;
  }
  WithoutReadOverride(const WithoutReadOverride&) = delete;
  WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;
  ~WithoutReadOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_.data());
  }

 private:
  __user_cap_header_struct header_{};
  std::array<__user_cap_data_struct, 2> saved_{};
  bool active_ = false;
};

// The message of a failed result, or a marker that it succeeded, for comparing with expectations.
inline std::string failure_of(const base::Result<Json>& result) {
  return result.ok() ? "(succeeded: " + result.value().dump() + ")" : result.error();
}

}  // namespace local_ide::testing
