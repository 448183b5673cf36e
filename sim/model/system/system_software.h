// The system software the plugin runs under: the system menu or a game.
//
// Booting it in the system menu loads "VshControl", the module whose presence
// tells the plugin where it runs; a game has none. Either paints its picture
// over the whole screen (screen.h) and paints it again after every change of
// video mode. It also draws that picture again at every vertical blank, just
// before the overlay's pass; since nothing but the overlay's corner ever
// differs from it, only the corner is drawn again, so the camera image leaves
// the screen within a frame once the plugin stops drawing, as on the console.
//
// Faults: none of its own; a game's video mode changes are the display's
// "display" event.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/model/kernel/console.h"
#include "sim/model/system/mode.h"

namespace sim {

inline constexpr const char* kVshControlModule = "VshControl";

class SystemSoftware : public Device {
 public:
  explicit SystemSoftware(Console& console) : console_(console) {}

  // Once, before the plugin loads: loads VshControl in the system menu.
  void boot(Mode mode);
  // Paints the screen and keeps its corner drawn at every vertical blank from
  // then on. Runs without a screen of the system's own (tests of the overlay
  // alone) leave it out.
  void show_screen(Mode mode);
  Mode mode() const { return mode_; }
  // How many times the whole screen has been painted (boot included).
  uint64_t paints() const { return paints_; }
  // Told after each painting of the whole screen once it is shown (a change
  // of video mode), in scheduler context.
  std::function<void()> on_paint;

 private:
  void paint();
  void redraw_corner();

  Console& console_;
  Mode mode_ = Mode::vsh;
  uint64_t paints_ = 0;
  std::vector<uint8_t> background_;  // the frame buffer as the system paints it
};

}  // namespace sim
