/*
 * show_screen paints the display, saves its memory as the background, and starts a vertical-blank
 * callback that restores the top-left corner from that copy.
 */
#include "sim/model/system/system_software.h"

#include <cstring>

#include "platform/display.h"
#include "sim/model/devices/display.h"
#include "sim/model/system/screen.h"

namespace sim {

namespace {

// The overlay's corner: the only part of the screen the plugin draws on.
constexpr size_t kCornerCols = 160;
constexpr size_t kCornerRows = 120;

}  // namespace

void SystemSoftware::boot(Mode mode) {
  mode_ = mode;
  if (mode == Mode::vsh) {
    console_.register_module(kVshControlModule);
  }
}

void SystemSoftware::show_screen(Mode mode) {
  mode_ = mode;
  paint();
  console_.device<Display>().on_mode_change = [this] { paint(); };
  console_.at(Display::next_vblank_us(console_.now_us()), [this] { redraw_corner(); });
}

void SystemSoftware::paint() {
  Display& display = console_.device<Display>();
  paint_system_screen(display, mode_);
  // The copy is saved again after each paint, so the corner copy matches the current mode's format
  // and width.
  background_.assign(display.memory(), display.memory() + display.memory_bytes());
  ++paints_;
  if (on_paint) on_paint();
}

void SystemSoftware::redraw_corner() {
  Display& display = console_.device<Display>();
  if (display.shown()) {
    // Rows in the saved copy are also the display's width apart; for example, 8888 at width 512
    // makes rows 2048 bytes apart, with 640 bytes copied per corner row.
    const size_t pixel_bytes = display.format() == kPixelFormat8888 ? 4 : 2;
    const size_t row_bytes = static_cast<size_t>(display.width()) * pixel_bytes;
    for (size_t row = 0; row < kCornerRows; ++row) {
      std::memcpy(display.memory() + row * row_bytes, background_.data() + row * row_bytes,
                  kCornerCols * pixel_bytes);
    }
  }
  // The callback re-arms itself on every call, so the corner keeps being restored every frame.
  console_.at(Display::next_vblank_us(console_.now_us()), [this] { redraw_corner(); });
}

}  // namespace sim
