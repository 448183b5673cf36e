// One overlay pass into the display's frame buffer.
#include "plugin/overlay.h"

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "platform/display.h"
#include "platform/utils.h"
#include "plugin/manager.h"
#include "tracker/skin_tracker.h"

int32_t g_center[2] = {0, 0};

namespace {

// The 16-bit formats with alpha get the camera image converted from the
// 32-bit frame, opaque, so that a game running in those modes sees a proper
// picture rather than 32-bit words spread over twice the corner.
uint16_t to_5551(uint32_t pixel) {
  const uint32_t r = (pixel & 0xFFu) >> 3;
  const uint32_t g = ((pixel >> 8) & 0xFFu) >> 3;
  const uint32_t b = ((pixel >> 16) & 0xFFu) >> 3;
  return static_cast<uint16_t>(r | g << 5 | b << 10 | 1u << 15);
}

uint16_t to_4444(uint32_t pixel) {
  const uint32_t r = (pixel & 0xFFu) >> 4;
  const uint32_t g = ((pixel >> 8) & 0xFFu) >> 4;
  const uint32_t b = ((pixel >> 16) & 0xFFu) >> 4;
  return static_cast<uint16_t>(r | g << 4 | b << 8 | 0xFu << 12);
}

// One copy loop per display format, chosen once per pass: testing the format
// for each of the 19,200 pixels costs the console several instructions a
// pixel, and the game pays for every one of them.
void copy_565(const SkinTracker& tracker, uint16_t* top, int32_t width) {
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      top[r * width + c] = tracker.preview565[r * kFrameCols + c];
    }
  }
}

void copy_5551(const SkinTracker& tracker, uint16_t* top, int32_t width) {
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      top[r * width + c] = to_5551(tracker.image[r * kFrameCols + c]);
    }
  }
}

void copy_4444(const SkinTracker& tracker, uint16_t* top, int32_t width) {
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      top[r * width + c] = to_4444(tracker.image[r * kFrameCols + c]);
    }
  }
}

void copy_8888(const SkinTracker& tracker, uint32_t* top, int32_t width) {
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      top[r * width + c] = tracker.image[r * kFrameCols + c];
    }
  }
}

void copy_frame(const SkinTracker& tracker, void* top, int32_t width, int32_t format) {
  if (format == kPixelFormat565) {
    copy_565(tracker, static_cast<uint16_t*>(top), width);
  } else if (format == kPixelFormat5551) {
    copy_5551(tracker, static_cast<uint16_t*>(top), width);
  } else if (format == kPixelFormat4444) {
    copy_4444(tracker, static_cast<uint16_t*>(top), width);
  } else {
    copy_8888(tracker, static_cast<uint32_t*>(top), width);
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
  // The manager may have withdrawn the tracker while this thread waited.
  if (g_tracker != tracker) {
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
