/*
 * Turns page calls into updater work. check() parses the options, asks update::check for an offer
 * and stores it as an Entry under a new rid, which download and install then look up. mutex_
 * guards the entry map and each entry's package. turn_ lets only one download or install run at a
 * time, and once an installer has started, every later download or install is refused.
 */
#include "update/service.h"

#include "base/args.h"

namespace update {
namespace {

using base::fail;
using Json = UpdaterService::Json;

base::Failure refuse(const char* command, const char* key, const char* expected) {
  return base::ArgReader::refuse_member(command, key, std::string("expected ") + expected);
}

// Missing or null members keep the CheckOptions defaults. Null args as a whole give all defaults;
// any other non-object is refused.
base::Result<CheckOptions> check_options(const nlohmann::json& args) {
  constexpr const char* kCommand = "updater.check";
  CheckOptions options;
  if (!args.is_object()) {
    if (args.is_null()) return options;
    return base::ArgReader::refuse_all(kCommand, "expected a JSON object");
  }
  if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_object()) return refuse(kCommand, "headers", "an object of strings");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return refuse(kCommand, "headers", "an object of strings");
      options.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (const auto timeout = args.find("timeout"); timeout != args.end() && !timeout->is_null()) {
    // The timeout must lie in (0, 86400000] ms, which is at most one day; the cast drops the
    // fraction, so 1500.7 becomes 1500 ms.
    if (!timeout->is_number() || timeout->get<double>() <= 0 || timeout->get<double>() > 86400000) {
      return refuse(kCommand, "timeout", "a positive number of milliseconds");
    }
    options.timeout = std::chrono::milliseconds(static_cast<long long>(timeout->get<double>()));
  }
  // Both string options share one check; each pair holds the member name and the field it fills.
  for (const auto& [key, target] :
       {std::pair{"proxy", &options.proxy}, std::pair{"target", &options.target}}) {
    if (const auto value = args.find(key); value != args.end() && !value->is_null()) {
      if (!value->is_string()) return refuse(kCommand, key, "a string");
      *target = value->get<std::string>();
    }
  }
  if (const auto allow = args.find("allowDowngrades"); allow != args.end() && !allow->is_null()) {
    if (!allow->is_boolean()) return refuse(kCommand, "allowDowngrades", "a boolean");
    options.allow_downgrades = allow->get<bool>();
  }
  return options;
}

// With no sink, a value-initialized DownloadEvents is returned. Otherwise each callback copies the
// sink and sends one of the three event shapes.
DownloadEvents events_to(const UpdaterService::EventSink& sink) {
  if (!sink) return {};
  return DownloadEvents{
      [sink](std::optional<std::uint64_t> length) {
        sink(Json{{"event", "Started"},
                  {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
      },
      [sink](std::size_t chunk) {
        sink(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      },
      [sink] {
        sink(Json{{"event", "Finished"}});
      }};
}

}  // namespace

std::optional<std::uint32_t> resource_id(const nlohmann::json& args) {
  // Args that are not an object, that lack rid, or whose rid is negative or fractional give
  // nothing.
  const auto rid = args.is_object() ? args.find("rid") : args.end();
  if (rid == args.end() || !rid->is_number_unsigned()) return std::nullopt;
  return rid->get<std::uint32_t>();
}

UpdaterService::UpdaterService(UpdaterConfig config) : config_(std::move(config)) {}

base::Result<Json> UpdaterService::check(const nlohmann::json& args) {
  auto options = check_options(args);
  if (!options) return options.failure();
  auto offered = update::check(config_, *options);
  if (!offered) return offered.failure();
  if (!*offered) return Json(nullptr);

  // The Entry is built before mutex_ is taken, so building the record also stays outside the lock.
  auto entry = std::make_shared<Entry>(Entry{std::move(**offered), *options, nullptr});
  const Manifest& manifest = entry->offer.manifest;
  Json record = {{"currentVersion", config_.current_version},
                 {"version", manifest.version_text},
                 {"date", manifest.date ? Json(*manifest.date) : Json(nullptr)},
                 {"body", manifest.notes ? Json(*manifest.notes) : Json(nullptr)},
                 {"rawJson", Json::parse(manifest.raw.dump())}};
  const std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  entries_[rid] = std::move(entry);
  // Ordered JSON keeps rid as the first member, ahead of the record's fields that update() merges
  // in.
  Json answer = {{"rid", rid}};
  answer.update(record);
  return answer;
}

base::Result<std::shared_ptr<UpdaterService::Entry>> UpdaterService::entry(
    const char* command, const nlohmann::json& args) {
  const auto rid = resource_id(args);
  if (!rid) return refuse(command, "rid", "the id of a checked update");
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(*rid);
  if (found == entries_.end()) return fail("update is closed or unknown");
  return found->second;
}

// try_to_lock never waits: while another download or install holds turn_, the returned lock owns
// nothing.
std::unique_lock<std::mutex> UpdaterService::take_turn() { return {turn_, std::try_to_lock}; }

base::Result<Json> UpdaterService::download(const nlohmann::json& args, const EventSink& events) {
  const auto turn = take_turn();
  if (!turn.owns_lock()) return fail("update is already in progress");
  return download_locked(args, events);
}

base::Result<Json> UpdaterService::install(const nlohmann::json& args) {
  const auto turn = take_turn();
  if (!turn.owns_lock()) return fail("update is already in progress");
  return install_locked(args);
}

base::Result<Json> UpdaterService::download_and_install(const nlohmann::json& args,
                                                        const EventSink& events) {
  const auto turn = take_turn();
  if (!turn.owns_lock()) return fail("update is already in progress");
  // turn_ stays held across both steps, so no other download or install can run between them; a
  // failed download returns before install is tried.
  if (auto downloaded = download_locked(args, events); !downloaded) return downloaded;
  return install_locked(args);
}

base::Result<Json> UpdaterService::download_locked(const nlohmann::json& args,
                                                   const EventSink& events) {
  // installer_started_ is read and written only while turn_ is held.
  if (installer_started_) return fail("update installer has already started");
  auto found = entry("updater.download", args);
  if (!found) return found.failure();
  auto package = update::download(config_, (*found)->offer, (*found)->options, events_to(events));
  if (!package) return package.failure();
  // The package is stored under mutex_ because close() may remove this entry at the same moment;
  // the shared_ptr in found keeps the entry alive meanwhile.
  const std::lock_guard lock(mutex_);
  (*found)->package = std::make_unique<DownloadedPackage>(std::move(*package));
  return Json(nullptr);
}

base::Result<Json> UpdaterService::install_locked(const nlohmann::json& args) {
  if (installer_started_) return fail("update installer has already started");
  auto found = entry("updater.install", args);
  if (!found) return found.failure();
  std::unique_ptr<DownloadedPackage> package;
  {
    const std::lock_guard lock(mutex_);
    package = std::move((*found)->package);
  }
  if (!package) return fail("update is not downloaded yet");
  if (auto started = update::install(config_, *package); !started) return started.failure();
  installer_started_ = true;
  return Json(nullptr);
}

void UpdaterService::close(std::uint32_t rid) {
  // closed is declared before the lock, so it is destroyed after mutex_ is released: the entry and
  // its package are torn down outside the lock.
  std::shared_ptr<Entry> closed;
  const std::lock_guard lock(mutex_);
  if (const auto found = entries_.find(rid); found != entries_.end()) {
    closed = std::move(found->second);
    entries_.erase(found);
  }
}

}  // namespace update
