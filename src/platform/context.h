// The application context: everything the program is made of besides code, built once per
// process on its own thread before the event loop runs.
#pragma once

#include <cstdint>
#include <span>

#include "config/app_config.h"
#include "platform/core/gate.h"
#include "platform/core/page_table.h"

namespace platform {

struct Icon {
  int size = 0;                        // width and height in pixels
  std::span<const std::uint8_t> rgba;  // size * size * 4 bytes, 8-bit RGBA
};

struct Context {
  const config::AppConfig* config = nullptr;
  GrantTable grants;
  PageTable pages{{}};
  Icon default_icon;
};

}  // namespace platform
