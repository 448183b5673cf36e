// sceDisplay: the vertical blank and the frame buffer on screen.
#pragma once

#include <cstdint>

extern "C" {

// Pixel formats of a frame buffer.
inline constexpr int32_t kPixelFormat565 = 0;   // 16-bit, R in bits 0-4
inline constexpr int32_t kPixelFormat5551 = 1;  // 16-bit, R 0-4, G 5-9, B 10-14, A 15
inline constexpr int32_t kPixelFormat4444 = 2;  // 16-bit, R 0-3, G 4-7, B 8-11, A 12-15
inline constexpr int32_t kPixelFormat8888 = 3;  // 32-bit, R in bits 0-7

// Blocks until the next vertical blank starts (59.94 per second); returns 0.
int32_t sceDisplayWaitVblankStart(void);

// Reports the frame buffer: start address (null when none is set), width in
// pixels (the row stride) and pixel format. sync 0: the buffer shown now.
// Does not block; returns 0.
int32_t sceDisplayGetFrameBuf(void** top_address, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync);

}  // extern "C"
