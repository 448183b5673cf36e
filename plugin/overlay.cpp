// One overlay pass into the display's frame buffer.
#include "plugin/overlay.h"

#include <cstring>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "platform/display.h"
#include "platform/utils.h"
#include "plugin/manager.h"
#include "tracker/skin_tracker.h"

int32_t g_center[2] = {0, 0};

namespace {

// The corner is copied a word at a time: the 16-bit formats two pixels to a
// word, format 3 one. Formats 1 and 2 get the 16-bit preview converted, which
// is the same picture as converting the frame (each keeps the top bits of
// every channel, and the preview has at least as many), opaque, so that a
// game running in those modes sees a proper picture rather than 32-bit words
// spread over twice the corner.
struct Same {
  uint32_t operator()(uint32_t word) const { return word; }
};

// 565 to 5551: R stays, G loses its lowest bit, B moves down one.
struct To5551 {
  uint32_t operator()(uint32_t two) const { return (two & 0x001F001Fu) | ((two >> 1) & 0x7FE07FE0u) | 0x80008000u; }
};

// 565 to 4444: the top four bits of each channel.
struct To4444 {
  uint32_t operator()(uint32_t two) const {
    return ((two >> 1) & 0x000F000Fu) | ((two >> 3) & 0x00F000F0u) | ((two >> 4) & 0x0F000F00u) | 0xF000F000u;
  }
};

inline uint32_t load_word(const unsigned char* at) {
  uint32_t word;
  std::memcpy(&word, __builtin_assume_aligned(at, 4), 4);
  return word;
}

inline void store_word(unsigned char* at, uint32_t word) { std::memcpy(__builtin_assume_aligned(at, 4), &word, 4); }

// Copies the corner's rows, kRowBytes of the source each, word by word and
// sixteen words a step, so that the loop's own instructions spread over
// sixteen loads and stores; a word copy is then little more than its load and
// its store. top_row_bytes: the frame buffer's row stride.
template <int kRowBytes, class Convert>
void copy_words(const void* source, unsigned char* top, int32_t top_row_bytes, Convert convert) {
  static_assert(kRowBytes % 64 == 0, "a row is a whole number of steps");
  const auto* from = static_cast<const unsigned char*>(source);
  for (int32_t r = 0; r < kFrameRows; ++r, top += top_row_bytes) {
    unsigned char* to = top;
    for (const unsigned char* row_end = from + kRowBytes; from != row_end; from += 64, to += 64) {
#pragma GCC unroll 16
      for (int j = 0; j < 64; j += 4) store_word(to + j, convert(load_word(from + j)));
    }
  }
}

// The 16-bit formats pixel by pixel, for a frame buffer whose rows do not all
// start on a word (an odd width), where the console would trap a word store.
template <class Convert>
void copy_halfwords(const uint16_t* preview, uint16_t* top, int32_t width, Convert convert) {
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      top[r * width + c] = static_cast<uint16_t>(convert(preview[r * kFrameCols + c]));
    }
  }
}

template <class Convert>
void copy_preview(const SkinTracker& tracker, void* top, int32_t width, Convert convert) {
  if (reinterpret_cast<uintptr_t>(top) % 4 == 0 && width % 2 == 0) {
    copy_words<kFrameCols * 2>(tracker.preview565, static_cast<unsigned char*>(top), width * 2, convert);
  } else {
    copy_halfwords(tracker.preview565, static_cast<uint16_t*>(top), width, convert);
  }
}

// One copy loop per display format, chosen once per pass: testing the format
// for each word costs the console instructions the game pays for.
void copy_565(const SkinTracker& tracker, void* top, int32_t width) { copy_preview(tracker, top, width, Same{}); }

void copy_5551(const SkinTracker& tracker, void* top, int32_t width) { copy_preview(tracker, top, width, To5551{}); }

void copy_4444(const SkinTracker& tracker, void* top, int32_t width) { copy_preview(tracker, top, width, To4444{}); }

void copy_8888(const SkinTracker& tracker, void* top, int32_t width) {
  copy_words<kFrameCols * 4>(tracker.image, static_cast<unsigned char*>(top), width * 4, Same{});
}

void copy_frame(const SkinTracker& tracker, void* top, int32_t width, int32_t format) {
  if (format == kPixelFormat565) {
    copy_565(tracker, top, width);
  } else if (format == kPixelFormat5551) {
    copy_5551(tracker, top, width);
  } else if (format == kPixelFormat4444) {
    copy_4444(tracker, top, width);
  } else {
    copy_8888(tracker, top, width);
  }
}

void put_cross_pixel(void* top, int32_t index, int32_t format) {
  if (format == kPixelFormat565) {
    static_cast<uint16_t*>(top)[index] = kCross565;
  } else if (format == kPixelFormat5551) {
    static_cast<uint16_t*>(top)[index] = kCross5551;
  } else if (format == kPixelFormat4444) {
    static_cast<uint16_t*>(top)[index] = kCross4444;
  } else {
    static_cast<uint32_t*>(top)[index] = kCross8888;
  }
}

}  // namespace

void draw_overlay(SkinTracker* tracker) {
  region_center(tracker->box, g_center);
  sceKernelDcacheWritebackAll();
  sceDisplayWaitVblankStart();
  // The manager may have withdrawn the tracker while this thread waited. And
  // until the tracker has analysed a frame of its camera's stream, its
  // buffers hold no picture of it: before its first frame whatever the heap
  // held (after a restart, the previous tracker's last frame), and while the
  // stream is lost a picture that no longer moves, with a cross that no
  // longer tracks. The pass leaves the screen to the game then.
  if (g_tracker != tracker || tracker->frame_ready != 1) {
    return;
  }

  void* top = nullptr;
  int32_t width = 0;
  int32_t format = 0;
  sceDisplayGetFrameBuf(&top, &width, &format, 0);
  if (top == nullptr || g_tracker != tracker) {
    return;
  }
  copy_frame(*tracker, top, width, format);

  // The arms read the box again, so they may come from a newer frame than the
  // centre; every box the region finder makes keeps them inside the corner.
  for (int32_t x = tracker->box.left; x < tracker->box.right; ++x) {
    put_cross_pixel(top, g_center[1] * width + x, format);
  }
  for (int32_t y = tracker->box.top; y < tracker->box.bottom; ++y) {
    put_cross_pixel(top, y * width + g_center[0], format);
  }
}
