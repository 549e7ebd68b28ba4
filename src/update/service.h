// The updater as pages use it: a check gives an update record with a resource id; later calls
// name that id to download, install or close it. Backend-neutral; every call but close() blocks on
// the network or a process and belongs on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "update/client.h"

namespace update {

// The `rid` member of a call's arguments, when it is one: the id of a resource that an earlier call
// gave the page.
std::optional<std::uint32_t> resource_id(const nlohmann::json& args);

class UpdaterService {
 public:
  using Json = nlohmann::ordered_json;
  // Progress of a download, as the page's onEvent receives it:
  // {"event": "Started", "data": {"contentLength": N|null}}, {"event": "Progress", "data":
  // {"chunkLength": N}}, {"event": "Finished"}.
  using EventSink = std::function<void(const Json& event)>;

  explicit UpdaterService(UpdaterConfig config);

  // {headers?, timeout? (ms), proxy?, target?, allowDowngrades?} → null, or {"rid",
  // "currentVersion", "version", "date", "body", "rawJson"}.
  base::Result<Json> check(const nlohmann::json& args);
  // Downloads and installs run one at a time: a call while another runs fails at once with
  // "update is already in progress", and once an installer has started every later one fails
  // with "update installer has already started".
  // {rid} → null once the package is downloaded and verified.
  base::Result<Json> download(const nlohmann::json& args, const EventSink& events);
  // {rid} → null once the installer has started; the program should exit next.
  base::Result<Json> install(const nlohmann::json& args);
  base::Result<Json> download_and_install(const nlohmann::json& args, const EventSink& events);
  // Forgets the update and removes its download, if any. Unknown ids are ignored.
  void close(std::uint32_t rid);

 private:
  struct Entry {
    Offer offer;
    CheckOptions options;
    std::unique_ptr<DownloadedPackage> package;
  };
  base::Result<std::shared_ptr<Entry>> entry(const char* command, const nlohmann::json& args);
  base::Result<Json> download_locked(const nlohmann::json& args, const EventSink& events);
  base::Result<Json> install_locked(const nlohmann::json& args);
  // Held by the one download or install that runs.
  std::unique_lock<std::mutex> take_turn();

  UpdaterConfig config_;
  std::mutex mutex_;
  std::mutex turn_;                 // one download or install at a time
  bool installer_started_ = false;  // under turn_
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Entry>> entries_;
};

}  // namespace update
