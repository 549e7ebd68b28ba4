// The default window icon compiled into the program: the brand mark at 32 x 32 pixels. It is the
// icon of the window `main` and of the tray icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace icons {

inline constexpr int kDefaultIconSize = 32;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSize * kDefaultIconSize * 4;

// The pixels row by row from the top left, 8-bit red, green, blue and alpha (not premultiplied).
std::span<const std::uint8_t, kDefaultIconBytes> default_window_icon_rgba();

}  // namespace icons
