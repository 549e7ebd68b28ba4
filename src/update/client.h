// Checking for, downloading and installing a signed release. Every call here blocks on the network
// or a process: run it on a worker thread, never the event-loop thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "update/manifest.h"
#include "update/minisign.h"

namespace update {

// A package is read no further than this.
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{512} << 20U;
// The time a request may wait for its answer, and a download for each next chunk, when the page
// sets none.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

struct UpdaterConfig {
  std::string endpoint;         // with {{target}}, {{arch}}, {{current_version}}
  std::string release_key;      // base64 of the whole public key file
  std::string current_version;  // this program's version
  std::string installer;        // a command line; the package's path is appended
};

struct CheckOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // another name for this build's entry in "packages"
  bool allow_downgrades = false;
};

struct Offer {
  Manifest manifest;
  Package package;
};

// Nothing when there is no update (204, or a version that is not newer unless downgrades are
// allowed). Failures: "update check failed: {}", "update server answered {}", "update timed out",
// "update manifest is invalid: {}", "no update package for linux-x86_64".
base::Result<std::optional<Offer>> check(const UpdaterConfig& config, const CheckOptions& options);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// A verified package in a private folder of its own; the folder goes with the last owner unless
// the package was handed to the installer. It keeps the descriptor the package was written
// through, and the signature it was verified with, so that the installer is handed only what was
// verified: the package is checked again from that descriptor just before.
class DownloadedPackage {
 public:
  DownloadedPackage(std::filesystem::path folder, std::filesystem::path file)
      : folder_(std::move(folder)), file_(std::move(file)) {}
  DownloadedPackage(const DownloadedPackage&) = delete;
  DownloadedPackage& operator=(const DownloadedPackage&) = delete;
  DownloadedPackage(DownloadedPackage&& other) noexcept
      : folder_(std::exchange(other.folder_, {})),
        file_(std::move(other.file_)),
        descriptor_(std::move(other.descriptor_)),
        signature_(std::move(other.signature_)) {}
  DownloadedPackage& operator=(DownloadedPackage&&) = delete;
  ~DownloadedPackage();

  const std::filesystem::path& file() const { return file_; }
  // Keeps the file for the installer, which reads it after this program has gone.
  void keep() { folder_.clear(); }

  // The file as it was written and verified, and the signature it was verified with.
  void hold(base::UniqueFd descriptor, Signature signature) {
    descriptor_ = std::move(descriptor);
    signature_ = std::move(signature);
  }
  int descriptor() const { return descriptor_.get(); }
  const Signature& signature() const { return signature_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  base::UniqueFd descriptor_;  // the file as it was written and verified
  Signature signature_;
};

// Downloads the offered package into a private folder (0700, under TMPDIR when set) and verifies
// its signature with the release key before anything else may use it; the signature's trusted
// comment must name the offered version and this build's target (release_comment.h). `cancelled`
// ends the download early. Failures: "update download failed: {}", "update server answered {}",
// "update timed out", "update package too large ({} bytes; limit {} bytes)",
// "update signature is not by the release key", "update signature does not verify",
// "update signature is not for version {} on {}", "update manifest is invalid: {}"; the folder is
// removed on every failure.
base::Result<DownloadedPackage> download(const UpdaterConfig& config, const Offer& offer,
                                         const CheckOptions& options, const DownloadEvents& events,
                                         const std::atomic<bool>* cancelled = nullptr);

// Checks the package again, from the descriptor it was written through, and that its path still
// names that same file; then starts the installer on it, detached so that it outlives this
// program, which should exit next. Failures: "update package changed after its download",
// "update install failed: {}".
base::Status install(const UpdaterConfig& config, DownloadedPackage& package);

}  // namespace update
