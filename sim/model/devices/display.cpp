/*
 * Models the display: a fixed view of VRAM large enough for the widest buffer at four bytes a
 * pixel, plus a pixel format and buffer width set by set_mode. store writes a pixel in the current
 * format, pixel_rgb reads one back widened to 8 bits per channel, and capture_rgb builds an RGB
 * image of the visible screen from pixel_rgb. Mode changes injected as events are put off to the
 * next vertical blank. The sceDisplay functions wrap wait_vblank and frame_buffer in a Call
 * record.
 */
#include "sim/model/devices/display.h"

#include <cstring>

#include "platform/display.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/events.h"
#include "sim/model/kernel/call.h"

namespace sim {

// What a game does between video modes: another pixel format or buffer
// width, or no frame buffer at all. A game sets its frame buffer from one of
// its threads, and the display takes it at the next vertical blank; applied
// at once, as from an interrupt, the change would land in the middle of an
// overlay pass that no thread of the game could have interrupted.
constexpr EventKind kEvents[] = {
    {"display", EventArg::display,
     "the display's FORMAT (0-3) and buffer WIDTH (480-1024), or none, from the next vertical blank", true,
     [](Console& console, const Action& action) {
       // The action's fields are copied into the deferred callback so the later change does not
       // read action after this handler returns.
       const bool none = action.display_none;
       const int32_t format = action.format;
       const int32_t width = action.width;
       console.at(Display::next_vblank_us(console.now_us()), [&console, none, format, width] {
         Display& display = console.device<Display>();
         if (none) {
           display.set_none();
         } else {
           display.set_mode(format, width);
         }
       });
     },
     nullptr, nullptr, {true}},
};

std::span<const EventKind> display_events() { return kEvents; }

namespace {


// Widens a channel to 8 bits by repeating its top bits (0x1F -> 0xFF), as a
// display shows a 16-bit pixel.
uint8_t widen(uint32_t value, int bits) {
  // Shifts the value to the top of the byte, then ORs in copies shifted down: 5-bit 0x1F gives
  // 0xF8 | 0x07 = 0xFF, and 4-bit 0xA gives 0xA0 | 0x0A = 0xAA.
  uint32_t wide = value << (8 - bits);
  for (int filled = bits; filled < 8; filled += bits) {
    wide |= wide >> bits;
  }
  return static_cast<uint8_t>(wide);
}

}  // namespace

namespace {
constexpr uint32_t kBufferBytes = uint32_t{Display::kMaxBufferWidth} * Display::kScreenHeight * 4;
}  // namespace

Display::Display(Console& console)
    : console_(console), memory_(console.address_space().host(console_map::kVram, kBufferBytes), kBufferBytes) {}

uint64_t Display::next_vblank_us(uint64_t now_us) {
  // n is the index of the first vertical blank strictly after now_us; the + 1 steps past a blank
  // that falls exactly at now_us. The return rounds that blank's time up to a whole microsecond.
  const uint64_t n = now_us * kVblankDenominator / kVblankNumerator + 1;
  return (n * kVblankNumerator + kVblankDenominator - 1) / kVblankDenominator;
}

void Display::wait_vblank() {
  // Only a simulated thread can sleep, so a call from no thread returns at once.
  if (console_.scheduler().current() != nullptr) {
    console_.sleep_until(next_vblank_us(console_.now_us()));
  }
}

// top is null while shown_ is false, as it is before the first set_mode.
void Display::frame_buffer(void** top, int32_t* width, int32_t* format) const {
  *top = shown_ ? memory_.data() : nullptr;
  *width = width_;
  *format = format_;
}

void Display::set_mode(int32_t format, int32_t width) {
  format_ = format;
  // Clamps the width to kScreenWidth..kMaxBufferWidth. A visible row then always fits within the
  // row stride, and the whole buffer fits in the kBufferBytes view even at 4 bytes a pixel.
  width_ = width < kScreenWidth ? kScreenWidth : (width > kMaxBufferWidth ? kMaxBufferWidth : width);
  shown_ = true;
  if (on_mode_change) on_mode_change();
}

void Display::store(int32_t x, int32_t y, const uint8_t rgb[3]) {
  // index counts pixels, with width_ as the row stride. The 16-bit formats take 2 bytes per pixel
  // and every other format takes 4.
  const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  const uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
  uint16_t half = 0;
  switch (format_) {
    case kPixelFormat565:
      // Red sits in the low bits, and each channel drops its low bits to fit its field. 5551 and
      // 4444 set alpha to fully opaque.
      half = static_cast<uint16_t>(r >> 3 | (g >> 2) << 5 | (b >> 3) << 11);
      break;
    case kPixelFormat5551:
      half = static_cast<uint16_t>(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | 1u << 15);
      break;
    case kPixelFormat4444:
      half = static_cast<uint16_t>(r >> 4 | (g >> 4) << 4 | (b >> 4) << 8 | 0xFu << 12);
      break;
    default: {
      // Any other format is stored as 32 bits, with red in the low byte and alpha at 0xFF.
      const uint32_t word = r | g << 8 | b << 16 | 0xFFu << 24;
      std::memcpy(memory_.data() + index * 4, &word, 4);
      return;
    }
  }
  std::memcpy(memory_.data() + index * 2, &half, 2);
}

void Display::pixel_rgb(int32_t x, int32_t y, uint8_t rgb[3]) const {
  const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  // Treats every format value from kPixelFormat565 to kPixelFormat4444 as 16-bit.
  if (format_ >= kPixelFormat565 && format_ <= kPixelFormat4444) {
    uint16_t p;
    std::memcpy(&p, memory_.data() + index * 2, 2);
    if (format_ == kPixelFormat565) {
      rgb[0] = widen(p & 0x1Fu, 5);
      rgb[1] = widen((p >> 5) & 0x3Fu, 6);
      rgb[2] = widen((p >> 11) & 0x1Fu, 5);
    } else if (format_ == kPixelFormat5551) {
      rgb[0] = widen(p & 0x1Fu, 5);
      rgb[1] = widen((p >> 5) & 0x1Fu, 5);
      rgb[2] = widen((p >> 10) & 0x1Fu, 5);
    } else {
      rgb[0] = widen(p & 0xFu, 4);
      rgb[1] = widen((p >> 4) & 0xFu, 4);
      rgb[2] = widen((p >> 8) & 0xFu, 4);
    }
    return;
  }
  uint32_t word;
  std::memcpy(&word, memory_.data() + index * 4, 4);
  rgb[0] = static_cast<uint8_t>(word);
  rgb[1] = static_cast<uint8_t>(word >> 8);
  rgb[2] = static_cast<uint8_t>(word >> 16);
}

std::vector<uint8_t> Display::capture_rgb() const {
  // The image stays black while nothing is shown. Only kScreenWidth columns of each row of width_
  // pixels are read.
  std::vector<uint8_t> out(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3, 0);
  if (!shown_) {
    return out;
  }
  for (int32_t y = 0; y < kScreenHeight; ++y) {
    for (int32_t x = 0; x < kScreenWidth; ++x) {
      pixel_rgb(x, y, &out[(static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 3]);
    }
  }
  return out;
}

}  // namespace sim

// The platform's sceDisplay functions.
extern "C" {

int32_t sceDisplayWaitVblankStart(void) {
  static const sim::CallSite site("sceDisplayWaitVblankStart");
  sim::Call call(site);
  call.console().device<sim::Display>().wait_vblank();
  return call.done(0);
}

int32_t sceDisplayGetFrameBuf(void** top_address, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync) {
  static const sim::CallSite site("sceDisplayGetFrameBuf");
  // sync is recorded with the call but does not affect the model.
  sim::Call call(site, sync);
  call.console().device<sim::Display>().frame_buffer(top_address, buffer_width, pixel_format);
  return call.done(0);
}

}  // extern "C"
