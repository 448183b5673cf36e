// The LCD: a vertical blank 59.94 times a second and the frame buffer shown.
//
// Faults it can inject (as a game does between video modes), as the event
// "display" (display.cpp), which takes effect at the next vertical blank:
//   - set_mode(format, width): another pixel format or buffer width;
//   - set_none(): no frame buffer at all (the reported address is null).
//
// The frame buffer lies at the start of VRAM, with room for 1024 x 272 32-bit
// pixels; whatever the mode, it starts at the same address. Vertical
// blank n starts at n * 1001/60 ms.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/model/kernel/console.h"

namespace sim {

class Display : public Device {
 public:
  static constexpr int32_t kScreenWidth = 480;
  static constexpr int32_t kScreenHeight = 272;
  static constexpr int32_t kMaxBufferWidth = 1024;
  // Vertical blanks come 1001/60 ms apart: kVblankNumerator / kVblankDenominator
  // microseconds, never more than kVblankPeriodUs.
  static constexpr uint64_t kVblankNumerator = 1001000;
  static constexpr uint64_t kVblankDenominator = 60;
  static constexpr uint64_t kVblankPeriodUs = (kVblankNumerator + kVblankDenominator - 1) / kVblankDenominator;

  explicit Display(Console& console);

  // The start of the first vertical blank after now_us (strictly later).
  static uint64_t next_vblank_us(uint64_t now_us);
  // Blocks the calling simulated thread until the next vertical blank starts,
  // as sceDisplayWaitVblankStart does; from test code or an event (no thread
  // running) it returns at once.
  void wait_vblank();

  void frame_buffer(void** top, int32_t* width, int32_t* format) const;
  void set_mode(int32_t format, int32_t width);
  void set_none() { shown_ = false; }
  // Called after every set_mode: the system paints its screen again in the
  // new mode.
  std::function<void()> on_mode_change;
  bool shown() const { return shown_; }
  int32_t format() const { return format_; }
  int32_t width() const { return width_; }

  // The buffer's memory and its size in bytes, for checks of what was drawn.
  uint8_t* memory() { return memory_.data(); }
  size_t memory_bytes() const { return memory_.size(); }

  // Fills the visible screen with a colour given as 8-bit R, G, B per pixel
  // function of (x, y); used to paint the system's own picture.
  template <class Paint>
  void paint(Paint paint_rgb) {
    for (int32_t y = 0; y < kScreenHeight; ++y) {
      for (int32_t x = 0; x < kScreenWidth; ++x) {
        uint8_t rgb[3];
        paint_rgb(x, y, rgb);
        store(x, y, rgb);
      }
    }
  }

  // The visible 480x272 screen as 8-bit RGB, row after row; black when no
  // buffer is shown.
  std::vector<uint8_t> capture_rgb() const;

  // The 8-bit RGB colour of the pixel at (x, y) of the visible screen.
  void pixel_rgb(int32_t x, int32_t y, uint8_t rgb[3]) const;

 private:
  void store(int32_t x, int32_t y, const uint8_t rgb[3]);

  Console& console_;
  std::span<uint8_t> memory_;
  int32_t format_ = 3;
  int32_t width_ = 512;
  bool shown_ = true;
};

}  // namespace sim
