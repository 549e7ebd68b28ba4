// The facility operations of the platform itself ("window.show", "opener.open_url", ...). They work
// on the App and Window interfaces on the event-loop thread, so every backend shares them; the
// router registers them beside the program's own.
#pragma once

#include "platform/operations.h"

namespace platform {

// Registers the platform's facility operations, all for granted pages, on the event-loop thread.
void add_facility_operations(Operations& operations);

}  // namespace platform
