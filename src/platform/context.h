// The application context: everything the program is made of besides code, built once per
// process on its own thread before the event loop runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "config/app_config.h"

namespace platform {

class GrantTable;  // core/gate.h
class PageTable;   // core/page_table.h

struct Icon {
  int size = 0;                        // width and height in pixels
  std::span<const std::uint8_t> rgba;  // size * size * 4 bytes, 8-bit RGBA
};

struct Context {
  const config::AppConfig* config = nullptr;
  std::shared_ptr<const GrantTable> grants;  // never null once the context is made
  std::shared_ptr<const PageTable> pages;    // never null once the context is made
  Icon default_icon;
};

}  // namespace platform
