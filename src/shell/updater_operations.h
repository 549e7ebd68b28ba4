// The updater's operations as pages call them ("updater.check", "updater.download", ...), and
// resources.close, with which a page lets go of an update that a check gave it.
#pragma once

#include <memory>

#include "platform/operations.h"

namespace update {
class UpdaterService;
}  // namespace update

namespace shell {

// The updater's operations wait on the network or start the installer, so they run on a worker
// thread. Download progress reaches the calling window's page on the event-loop thread; after a
// successful install the application exits with 0 so the new version can start.
void add_updater_operations(platform::Operations& operations,
                            const std::shared_ptr<update::UpdaterService>& updater);

}  // namespace shell
