/*
 * Computes a colour from each screen position, one function for the system menu and one for a
 * game, and passes the matching one to Display::paint.
 */
#include "sim/model/system/screen.h"

#include <cmath>
#include <cstdlib>

namespace sim {

namespace {

// Clamps to 0..255 before the cast, because converting an out-of-range double to uint8_t is
// undefined; for example, 280 gives 255.
uint8_t channel(double value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void system_menu(int32_t x, int32_t y, uint8_t rgb[3]) {
  const double fy = static_cast<double>(y) / Display::kScreenHeight;
  rgb[0] = channel(10 + 30 * fy);
  rgb[1] = channel(30 + 50 * fy);
  rgb[2] = channel(90 + 110 * fy);
  // Two waves across the screen, brighter near their crests.
  for (int wave = 0; wave < 2; ++wave) {
    // Each wave's crest row swings up to 14 rows around 170 or 195. Pixels within 6 rows of it
    // gain up to 90; for example, 3 rows off adds 45.
    const double centre = 170 + 25 * wave + 14 * std::sin(x / (45.0 + 20 * wave) + wave * 1.7);
    const double distance = std::abs(y - centre);
    if (distance < 6) {
      const double glow = (6 - distance) / 6 * 90;
      rgb[0] = channel(rgb[0] + glow);
      rgb[1] = channel(rgb[1] + glow);
      rgb[2] = channel(rgb[2] + glow);
    }
  }
  // A row of menu icons across the middle.
  const int32_t icon = (x - 190) % 60;
  // The x >= 190 test also excludes the negative remainders left of 190. Each 60-column slot holds
  // a 36x36 icon, and the first icon is brighter.
  if (x >= 190 && icon < 36 && y >= 60 && y < 96) {
    rgb[0] = rgb[1] = rgb[2] = (x - 190) / 60 == 0 ? 235 : 170;
  }
}

void game(int32_t x, int32_t y, uint8_t rgb[3]) {
  constexpr int32_t kHorizon = 180;
  if (y < kHorizon) {
    const double fy = static_cast<double>(y) / kHorizon;
    rgb[0] = channel(90 + 80 * fy);
    rgb[1] = channel(150 + 70 * fy);
    rgb[2] = 245;
    const int32_t dx = x - 400, dy = y - 50;
    if (dx * dx + dy * dy < 26 * 26) {
      rgb[0] = 250;
      rgb[1] = 215;
      rgb[2] = 40;
    }
    return;
  }
  const bool dark = ((x / 30) + ((y - kHorizon) / 15)) % 2 == 0;
  rgb[0] = dark ? 30 : 60;
  rgb[1] = dark ? 120 : 165;
  rgb[2] = dark ? 40 : 60;
}

}  // namespace

void paint_system_screen(Display& display, Mode mode) {
  if (mode == Mode::vsh) {
    display.paint(system_menu);
  } else {
    display.paint(game);
  }
}

}  // namespace sim
