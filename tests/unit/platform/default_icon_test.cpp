/*
 * Checks the built-in window icon from default_window_icon_rgba: a 32 by 32 buffer of RGBA bytes,
 * and a few sample pixels of the mark. pixel reads one pixel from that buffer, and near accepts
 * each channel within a given tolerance.
 */
#include "icons/default_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace icons {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(int x, int y) {
  const auto icon = default_window_icon_rgba();
  // Rows follow one another with four bytes per pixel, so pixel(4, 4) starts at (4 * 32 + 4) * 4 =
  // 528.
  const std::size_t at = (static_cast<std::size_t>(y) * kDefaultIconSize + x) * 4;
  return {icon[at], icon[at + 1], icon[at + 2], icon[at + 3]};
}

bool near(const Rgba& p, const Rgba& expected, int tolerance) {
  return std::abs(p.r - expected.r) <= tolerance && std::abs(p.g - expected.g) <= tolerance &&
         std::abs(p.b - expected.b) <= tolerance && std::abs(p.a - expected.a) <= tolerance;
}

TEST(DefaultWindowIcon, Is32By32Rgba) {
  EXPECT_EQ(kDefaultIconSize, 32);
  // 32 * 32 pixels * 4 channels = 4096 bytes.
  EXPECT_EQ(default_window_icon_rgba().size(), 4096u);
}

// The brand mark: a rounded coral tile (transparent outside its rounded corners), a white central
// node with a coral dot in its middle.
TEST(DefaultWindowIcon, ShowsTheBrandMark) {
  constexpr Rgba kCoral{0xd9, 0x77, 0x57, 255};
  constexpr Rgba kTileTopLeft{0xe0, 0x8a, 0x6b, 255};
  constexpr Rgba kWhite{255, 255, 255, 255};

  EXPECT_EQ(pixel(0, 0).a, 0) << "the tile's corners are rounded off";
  EXPECT_EQ(pixel(31, 31).a, 0) << "the tile's corners are rounded off";
  EXPECT_TRUE(near(pixel(4, 4), kTileTopLeft, 8)) << "coral near the top-left corner";
  EXPECT_TRUE(near(pixel(16, 16), kCoral, 8)) << "the coral dot at the centre";
  // Samples points left, right, above and below the centre, where the white node lies, with a
  // looser tolerance than the coral checks.
  for (auto [x, y] : std::array<std::array<int, 2>, 4>{{{13, 16}, {18, 16}, {16, 13}, {16, 18}}}) {
    EXPECT_TRUE(near(pixel(x, y), kWhite, 12))
        << "the white node around the centre at " << x << "," << y;
  }
}

}  // namespace
}  // namespace icons
